#pragma once

namespace kestrel {

// The running program's choices for operations whose signatures leave them no room: a source's DeepAnalyze
// keeps the signature every caller knows and asks here how many threads to scan with. A program's entry sets
// them before its first operation; kestrel and the plug-in keep the defaults.
struct ProgramSettings {
    // Threads for the deep scan; 0 is every processor the process may run on. The workers read only the
    // block's bytes: every callback still comes on the thread that called DeepAnalyze.
    unsigned scanThreads = 0;
};

ProgramSettings& CurrentProgramSettings();

}  // namespace kestrel
