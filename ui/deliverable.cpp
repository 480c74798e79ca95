/*
 * Holds the process-wide hooks; setting them replaces the whole struct, unset fields included.
 */
#include "ui/deliverable.h"

namespace kestrel {
namespace {
DeliverableHooks g_hooks;
}

void SetDeliverableHooks(const DeliverableHooks& hooks) {
    g_hooks = hooks;
}

const DeliverableHooks& CurrentDeliverableHooks() {
    return g_hooks;
}

}  // namespace kestrel
