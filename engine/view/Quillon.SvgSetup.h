// What the SVG library must install in the layers below it before the engine draws: the canvas's
// SVG-image hook (SVG pictures as images) and the deleter through which the host interface frees
// SVG animation timelines it was handed. The view controls call it when they are made; programs
// and tests may call it first. Calling it again does nothing new.
#pragma once

void SetUpSvgEngine();
