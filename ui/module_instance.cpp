/*
 * Defines the shared module pointer, null until an entry sets it.
 */
#include "ui/module_instance.h"

namespace kestrel {
void* g_instance = nullptr;
}
