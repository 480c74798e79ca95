// The stand-in kernel library: the facilities of host_kernel.h over the in-memory database of
// stand_in_database.h.

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "plugin/host/host_kernel.h"
#include "plugin/host/segment_index.h"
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

// A segment's first bytes: a part of a shared image, or of a block of its own.
struct SegmentBytes {
    std::shared_ptr<const std::vector<std::uint8_t>> owner;
    std::span<const std::uint8_t> bytes;
};

struct Database {
    std::vector<segment_t> heads;  // what areacb_t_getn_area hands out, one per segment
    std::vector<std::string> names;
    std::vector<SegmentBytes> bytes;
    // Which segments' bytes a read meets; built at the first read after a change.
    std::optional<SegmentIndex> index;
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

// The buffer positions a read has settled, as disjoint runs keyed by their first position and merged as they
// are added: each position is settled once, by a hole or by the first segment that holds it.
class Settled {
  public:
    // Calls fill(piece) for each part of run not settled yet, then settles the whole run.
    template <typename Fill>
    void Settle(Run run, Fill&& fill) {
        if (run.count == 0) {
            return;
        }
        const std::uint64_t last = run.first + run.count;  // the run's end
        std::uint64_t first = run.first;                   // the merged run's start and end
        std::uint64_t end = last;
        std::uint64_t at = run.first;  // positions before it are settled or filled
        auto next = runs_.upper_bound(first);
        if (next != runs_.begin() && std::prev(next)->second >= first) {
            const auto before = std::prev(next);
            at = std::max(at, before->second);
            end = std::max(end, before->second);
            first = before->first;
            runs_.erase(before);
        }
        for (; next != runs_.end() && next->first <= end; next = runs_.erase(next)) {
            if (next->first > at && at < last) {
                fill(Run{at, std::min(next->first, last) - at});
            }
            at = std::max(at, next->second);
            end = std::max(end, next->second);
        }
        if (at < last) {
            fill(Run{at, last - at});
        }
        runs_[first] = end;
    }

  private:
    std::map<std::uint64_t, std::uint64_t> runs_;  // first position -> end
};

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

void AddImageSegment(NewSegment segment, std::shared_ptr<const std::vector<std::uint8_t>> image,
                     std::uint64_t offset) {
    Database& db = Db();
    const std::uint64_t size = static_cast<std::uint32_t>(segment.end - segment.start);
    const std::span<const std::uint8_t> all(*image);
    offset = std::min<std::uint64_t>(offset, all.size());
    const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(all.size() - offset, size));
    db.heads.push_back({segment.start, segment.end});
    db.names.push_back(std::move(segment.name));
    db.bytes.push_back({std::move(image), all.subspan(static_cast<std::size_t>(offset), held)});
    db.index.reset();
}

void AddSegment(NewSegment segment) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(segment.bytes));
    AddImageSegment(std::move(segment), std::move(bytes), 0);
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

    // Holes first, then the segments in table order: where segments overlap, the first one's bytes are what
    // the read leaves, and each position is copied once however many segments hold it.
    kestrel::host::Settled settled;
    std::vector<Run> runs;
    for (const auto& hole : db.unreadable) {
        kestrel::host::RunsOf(hole, address, count, runs);
    }
    for (const Run& run : runs) {
        settled.Settle(run, [](Run) {});
    }
    if (!db.index) {
        std::vector<kestrel::host::SegmentIndex::Range> ranges;
        for (std::size_t i = 0; i < db.heads.size(); ++i) {
            ranges.push_back({db.heads[i].startEA, db.bytes[i].bytes.size()});
        }
        db.index.emplace(ranges);
    }
    std::uint64_t covered = 0;
    for (const std::size_t i : db.index->Meeting(address, count)) {
        const std::uint32_t start = db.heads[i].startEA;
        const std::span<const std::uint8_t> bytes = db.bytes[i].bytes;
        runs.clear();
        kestrel::host::RunsOf({start, bytes.size()}, address, count, runs);
        for (const Run& run : runs) {
            settled.Settle(run, [&](Run piece) {
                const std::uint32_t within = address + static_cast<std::uint32_t>(piece.first) - start;
                std::memcpy(out + piece.first, bytes.subspan(within).data(), piece.count);
                covered += piece.count;
            });
        }
    }
    return covered == count;
}

}  // extern "C"
