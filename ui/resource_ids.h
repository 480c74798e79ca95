#pragma once

namespace kestrel {

// The resource set shared by both deliverables.
inline constexpr int kMainDialog = 102;
inline constexpr int kLargeIcon = 103;  // 64 x 64
inline constexpr int kSmallIcon = 104;  // 16 x 16

// Controls of kMainDialog.
inline constexpr int kStatusText = 1001;
inline constexpr int kMaxEntropyEdit = 1003;
inline constexpr int kSectionList = 1004;
inline constexpr int kCalculateButton = 1005;
inline constexpr int kExitButton = 1006;
inline constexpr int kDrawButton = 1007;
inline constexpr int kLengthEdit = 1013;
inline constexpr int kAddressEdit = 1014;
inline constexpr int kStepEdit = 1015;
inline constexpr int kChunkEdit = 1016;
inline constexpr int kResultEdit = 1017;
inline constexpr int kLengthTrackbar = 1019;
inline constexpr int kAddressTrackbar = 1020;
inline constexpr int kDeepAnalyzeButton = 1021;
inline constexpr int kChunkTrackbar = 1000;
// Decoration the code never addresses.
inline constexpr int kNoControlId = -1;

// The list inside the results window.
inline constexpr int kResultList = 2001;

}  // namespace kestrel
