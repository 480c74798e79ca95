#pragma once

namespace kestrel {

// The running program's choices for operations whose signatures leave them no room: a source's DeepAnalyze
// keeps the signature every caller knows and asks here how many threads to scan with. A program's entry sets
// them before its first operation (kestrel-cli from --threads); kestrel and the plug-in keep the defaults.
struct ProgramSettings {
    // Threads for the deep scan; 0 is every processor the process may run on. The dialog scans on its one
    // thread.
    unsigned scanThreads = 1;
};

ProgramSettings& CurrentProgramSettings();

}  // namespace kestrel
