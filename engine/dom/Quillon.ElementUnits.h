// The registration point of the element units: the HTML view calls RegisterElementUnits once at
// start-up, before it loads a document, so the document makes the specialised element classes,
// ::before/::after elements and list numerals.
#pragma once

void RegisterElementUnits();
// Back to plain tag elements and decimal numbers.
void UnregisterElementUnits();
