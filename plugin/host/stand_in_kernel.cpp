// The stand-in kernel library: the facilities of host_kernel.h over the in-memory database of
// stand_in_database.h.

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "plugin/host/host_kernel.h"
#include "plugin/host/stand_in_database.h"

struct areacb_t {
    std::uint8_t unused;
};

namespace kestrel::host {
namespace {

// A run of buffer positions [first, first + count).
struct Run {
    std::uint64_t first;
    std::uint64_t count;
};

// An address range [start, start + size) of the 32-bit address space, which may wrap past 0xFFFFFFFF.
struct Range {
    std::uint32_t start;
    std::uint64_t size;
};

struct Database {
    std::vector<segment_t> heads;  // what areacb_t_getn_area hands out, one per segment
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<Range> unreadable;
    bool hasSelection = false;
    std::uint32_t selectionStart = 0;
    std::uint32_t selectionEnd = 0;
    std::vector<std::uint32_t> jumps;
    std::function<void(std::uint32_t)> observer;
};

Database& Db() {
    static Database database;
    return database;
}

// The buffer positions of a read of count bytes from address on whose addresses lie in range. Addresses wrap
// at 2^32, so a range can meet the read at its start and again after the wrap.
void RunsOf(Range range, std::uint32_t address, std::uint64_t count, std::vector<Run>& out) {
    const std::uint32_t into = address - range.start;  // position of address within range, modulo 2^32
    if (into < range.size) {
        out.push_back({0, std::min<std::uint64_t>(range.size - into, count)});
    }
    if (into != 0) {
        const std::uint64_t wrapAt = std::uint64_t{1} << 32;
        const std::uint64_t first = wrapAt - into;  // where the range's start falls in the buffer
        if (first < count) {
            out.push_back({first, std::min<std::uint64_t>(range.size, count - first)});
        }
    }
}

// Sorted, disjoint runs covering the same positions.
std::vector<Run> Merged(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    std::vector<Run> merged;
    for (const Run& run : runs) {
        if (run.count == 0) {
            continue;
        }
        if (!merged.empty() && run.first <= merged.back().first + merged.back().count) {
            Run& last = merged.back();
            last.count = std::max(last.count, run.first + run.count - last.first);
        } else {
            merged.push_back(run);
        }
    }
    return merged;
}

// The parts of run that no hole covers; holes sorted and disjoint.
std::vector<Run> Without(Run run, const std::vector<Run>& holes) {
    std::vector<Run> pieces;
    std::uint64_t at = run.first;
    const std::uint64_t end = run.first + run.count;
    for (const Run& hole : holes) {
        const std::uint64_t holeEnd = hole.first + hole.count;
        if (holeEnd <= at || hole.first >= end) {
            continue;
        }
        if (hole.first > at) {
            pieces.push_back({at, hole.first - at});
        }
        at = std::max(at, holeEnd);
    }
    if (at < end) {
        pieces.push_back({at, end - at});
    }
    return pieces;
}

std::intptr_t Dispatch(int code, ...) {
    Database& db = Db();
    std::va_list args;
    va_start(args, code);
    std::intptr_t result = 0;
    if (code == ui_jumpto) {
        const std::uint32_t address = va_arg(args, std::uint32_t);
        static_cast<void>(va_arg(args, int));  // operand number
        db.jumps.push_back(address);
        if (db.observer) {
            db.observer(address);
        }
        result = 1;
    } else if (code == ui_readsel) {
        std::uint32_t* start = va_arg(args, std::uint32_t*);
        std::uint32_t* end = va_arg(args, std::uint32_t*);
        if (db.hasSelection && start != nullptr && end != nullptr) {
            *start = db.selectionStart;
            *end = db.selectionEnd;
            result = 1;
        }
    }
    va_end(args);
    return result;
}

}  // namespace

void ResetDatabase() {
    Db() = Database{};
    SetFlat(true);
}

void AddSegment(SegmentSpec segment) {
    Database& db = Db();
    db.heads.push_back({segment.start, segment.end});
    db.names.push_back(std::move(segment.name));
    db.bytes.push_back(std::move(segment.bytes));
}

void AddUnreadableRange(std::uint32_t start, std::uint32_t end) {
    Db().unreadable.push_back({start, static_cast<std::uint32_t>(end - start)});
}

void SetSelection(std::uint32_t start, std::uint32_t end) {
    Database& db = Db();
    db.hasSelection = true;
    db.selectionStart = start;
    db.selectionEnd = end;
}

void ClearSelection() {
    Db().hasSelection = false;
}

void SetFlat(bool flat) {
    if (flat) {
        inf.lflags = static_cast<std::uint8_t>(inf.lflags | LFLG_PC_FLAT);
    } else {
        inf.lflags = static_cast<std::uint8_t>(inf.lflags & ~LFLG_PC_FLAT);
    }
}

const std::vector<std::uint32_t>& JumpRequests() {
    return Db().jumps;
}

void SetJumpObserver(std::function<void(std::uint32_t)> observer) {
    Db().observer = std::move(observer);
}

}  // namespace kestrel::host

using kestrel::host::Db;

extern "C" {

idainfo inf = {{}, LFLG_PC_FLAT};
areacb_t segs = {};
HostUiDispatcher callui = &kestrel::host::Dispatch;

int areacb_t_get_area_qty(areacb_t* areas) {
    if (areas != &segs) {
        return 0;
    }
    return static_cast<int>(Db().heads.size());
}

segment_t* areacb_t_getn_area(areacb_t* areas, int index) {
    auto& heads = Db().heads;
    if (areas != &segs || index < 0 || static_cast<std::size_t>(index) >= heads.size()) {
        return nullptr;
    }
    return &heads[static_cast<std::size_t>(index)];
}

std::int32_t get_segm_name(segment_t* segment, char* buffer, std::size_t bufferSize) {
    auto& db = Db();
    if (segment == nullptr || buffer == nullptr || bufferSize == 0 || db.heads.empty() ||
        segment < db.heads.data() || segment >= db.heads.data() + db.heads.size()) {
        return -1;
    }
    const std::string& name = db.names[static_cast<std::size_t>(segment - db.heads.data())];
    const std::size_t length = std::min(name.size(), bufferSize - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return static_cast<std::int32_t>(length);
}

bool get_many_bytes(std::uint32_t address, void* buffer, std::uint32_t count) {
    using kestrel::host::Run;
    if (count == 0) {
        return true;
    }
    if (buffer == nullptr) {
        return false;
    }
    auto& db = Db();
    auto* out = static_cast<std::uint8_t*>(buffer);

    std::vector<Run> holeRuns;
    for (const auto& hole : db.unreadable) {
        kestrel::host::RunsOf(hole, address, count, holeRuns);
    }
    const std::vector<Run> holes = kestrel::host::Merged(std::move(holeRuns));

    // Later segments first, so that where segments overlap the first one's bytes are what the read leaves.
    std::vector<Run> read;
    for (std::size_t i = db.heads.size(); i-- > 0;) {
        const segment_t& head = db.heads[i];
        const std::vector<std::uint8_t>& bytes = db.bytes[i];
        const std::uint32_t size = head.endEA - head.startEA;
        const std::uint64_t readable = std::min<std::uint64_t>(bytes.size(), size);
        std::vector<Run> runs;
        kestrel::host::RunsOf({head.startEA, readable}, address, count, runs);
        for (const Run& run : runs) {
            for (const Run& piece : kestrel::host::Without(run, holes)) {
                const std::uint32_t within = address + static_cast<std::uint32_t>(piece.first) - head.startEA;
                std::memcpy(out + piece.first, bytes.data() + within, piece.count);
                read.push_back(piece);
            }
        }
    }
    std::uint64_t covered = 0;
    for (const Run& run : kestrel::host::Merged(std::move(read))) {
        covered += run.count;
    }
    return covered == count;
}

}  // extern "C"
