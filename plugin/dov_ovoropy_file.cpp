#include "plugin/dov_ovoropy_file.h"

#include <vector>

#include "core/byte_entropy.h"
#include "core/graph_render.h"
#include "core/scan/deep_scan.h"
#include "plugin/host/host_kernel.h"
#include "plugin/host_block.h"
#include "plugin/segment_entropies.h"
#include "sources/section_name.h"

namespace kestrel {

DovOvoropyFile::DovOvoropyFile() {
    // Only the low 16 bits of the count remain; from 32768 on the count reads as negative.
    sectionCount = static_cast<std::int16_t>(areacb_t_get_area_qty(&segs));
    SetTypeName(L"IDA");
}

bool DovOvoropyFile::GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity,
                                    std::uint32_t& start, std::uint32_t& size, double& entropy) {
    if (index < 0 || index >= GetSectionCount()) {
        return false;
    }
    segment_t* segment = areacb_t_getn_area(&segs, index);
    if (segment == nullptr) {
        return false;
    }
    if (name != nullptr && nameCapacity > 0) {
        std::vector<std::uint8_t> narrow(static_cast<std::size_t>(nameCapacity), 0);
        get_segm_name(segment, reinterpret_cast<char*>(narrow.data()), narrow.size());
        narrow.back() = 0;
        CopySectionName(ByteView(narrow.data(), narrow.size()).CString(0), name, nameCapacity);
    }
    const std::uint32_t first = segment->startEA;
    const std::uint32_t length = segment->endEA - segment->startEA;
    // The read's outcome is not reported here: an unreadable segment is listed with the measure of its
    // zero-filled buffer, and one too large to buffer with 0.0.
    if (index == 0) {
        MeasureListing();
    }
    start = first;
    size = length;
    const SegmentRange alone[] = {{first, length}};
    entropy = static_cast<std::size_t>(index) < listing_.size() ? listing_[static_cast<std::size_t>(index)]
                                                                : MeasureSegments(alone)[0];
    return true;
}

void DovOvoropyFile::MeasureListing() {
    listing_.clear();
    std::vector<SegmentRange> segments;
    for (std::int32_t i = 0; i < GetSectionCount(); ++i) {
        const segment_t* segment = areacb_t_getn_area(&segs, i);
        if (segment == nullptr) {
            break;
        }
        segments.push_back({segment->startEA, segment->endEA - segment->startEA});
    }
    listing_ = MeasureSegments(segments);
}

double DovOvoropyFile::CalcEntropy(std::uint32_t address, std::uint32_t length) {
    status = kEntropyOk;
    const HostBlock block(address, length);
    if (!block.complete()) {
        status = kEntropyRangeError;
    }
    return ByteEntropy(block.bytes());
}

FIBITMAP* DovOvoropyFile::DrawGraph(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                                    std::uint32_t stepSize) {
    status = kEntropyOk;
    const HostBlock block(address, length);
    if (!block.complete()) {
        status = kEntropyRangeError;
    }
    if (!block.allocated()) {
        return nullptr;
    }
    RenderGraph(*this, block.bytes(), chunkSize, stepSize);
    return canvas;
}

void DovOvoropyFile::DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                                 std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                                 DeepProgressCallback onProgress) {
    // Every processor the process may run on, as kestrel's own sources scan.
    DeepAnalyze(address, length, chunkSize, stepSize, threshold, onResult, onProgress, {.threads = 0});
}

void DovOvoropyFile::DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                                 std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                                 DeepProgressCallback onProgress, const DeepScanOptions& options) {
    status = kEntropyOk;
    const HostBlock block(address, length);
    if (!block.complete()) {
        status = kEntropyRangeError;
    }
    if (!block.allocated()) {
        return;
    }
    // The buffer is the scan's whole view: windows stop at the block's last byte.
    // The workers read only the buffer; every callback still comes on this thread.
    DeepScan(block.bytes(), length, address, chunkSize, stepSize, threshold, onResult, onProgress, options);
}

}  // namespace kestrel
