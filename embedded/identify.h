#pragma once

#include <optional>

#include "embedded/probe.h"

namespace kestrel::embedded::detail {

// One identifier per format: given a candidate whose magic matched, the hit's extent and what its headers
// say, or absent when the fields after the magic are not those of a real file.
using Identify = std::optional<Identified> (*)(Probe& probe, ScanContext& context);

// executables.cpp
std::optional<Identified> IdentifyElf(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyPe(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyMachO(Probe& probe, ScanContext& context);
// A fat Mach-O file or a Java class: they share their magic.
std::optional<Identified> IdentifyFat(Probe& probe, ScanContext& context);
// compressed.cpp
std::optional<Identified> IdentifyStream(Probe& probe, ScanContext& context, streams::StreamFormat format);
// archives.cpp
std::optional<Identified> IdentifyZip(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyTar(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyCpioNewc(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyCpioOdc(Probe& probe, ScanContext& context);
std::optional<Identified> Identify7z(Probe& probe, ScanContext& context);
// file_systems.cpp
std::optional<Identified> IdentifySquashfs(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyCramfs(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyExt(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyUbi(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyIso9660(Probe& probe, ScanContext& context);
// firmware.cpp
std::optional<Identified> IdentifyUImage(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyDeviceTree(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyAndroidBoot(Probe& probe, ScanContext& context);
// media.cpp
std::optional<Identified> IdentifyPng(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyJpeg(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyGif(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifySfnt(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyWoff(Probe& probe, ScanContext& context);
// certificates.cpp
std::optional<Identified> IdentifyDer(Probe& probe, ScanContext& context);
// code.cpp
std::optional<Identified> IdentifyJavaClass(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyDex(Probe& probe, ScanContext& context);
std::optional<Identified> IdentifyWasm(Probe& probe, ScanContext& context);

}  // namespace kestrel::embedded::detail
