#include "python/interruptible.h"

#include <pythread.h>

namespace kestrel::python {
namespace {

// Written once, while the module is initialised, before any other thread can call into it.
unsigned long g_mainThread = 0;

}  // namespace

void NoteMainThread() {
    g_mainThread =
        pybind11::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

bool OnMainThread() {
    return PyThread_get_thread_ident() == g_mainThread;
}

}  // namespace kestrel::python
