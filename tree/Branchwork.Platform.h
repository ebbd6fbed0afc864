// Window timers of the tree control. One timer procedure serves every tree: it finds the entry
// stored for a (window, timer id) pair and either calls the entry's callback or delivers a timer
// event to the window. Entries are kept per window, so two trees may use the same small ids.
#pragma once

#include <cstdint>
#include <functional>

class QWidget;

using TTimerCallback = std::function<void(uintptr_t id)>;

// Milliseconds since an arbitrary start (32 bits, wraps).
uint32_t GetTickCountMs();

// Starts (or restarts) timer Id of Window. With a window the result is Id; without one the
// timer needs a callback and gets a fresh id, which is the result; 0 when nothing was started.
// A timer without a callback delivers a QTimerEvent with the id to its window.
uintptr_t TreeSetTimer(QWidget* window, uintptr_t id, uint32_t intervalMs, TTimerCallback callback = {});
// Stops the timer; its entry stays until a later TreeSetTimer with the same id replaces it.
bool TreeKillTimer(QWidget* window, uintptr_t id);
// Forgets every timer of a window (called when the window goes away).
void TreeForgetTimers(QWidget* window);
// True while the timer runs.
bool TreeTimerActive(QWidget* window, uintptr_t id);
// The timer procedure: what a running timer calls when it fires. Ignores unknown ids.
void TreeTimerProc(QWidget* window, uintptr_t id);
