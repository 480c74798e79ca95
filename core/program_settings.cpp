/*
 * Keeps one shared, mutable settings object, built on the first call.
 */
#include "core/program_settings.h"

namespace kestrel {

ProgramSettings& CurrentProgramSettings() {
    static ProgramSettings settings;
    return settings;
}

}  // namespace kestrel
