#pragma once

// An in-memory stand-in for the file system behind the sources' FileAccess seam, with the faults a real disk
// can show: a read that delivers fewer bytes than the file's length, and a length the file system reports
// that differs from the bytes it holds.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "sources/file_access.h"
#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {

class FakeFileAccess final : public FileAccess {
  public:
    struct File {
        Bytes bytes;
        std::optional<std::uint64_t> reportedLength;  // what Length() answers; bytes.size() when unset
        std::uint64_t readShortBy = 0;                // each read delivers this many bytes fewer
    };

    FakeFileAccess& Add(const std::string& path, File file) {
        files_[path] = std::move(file);
        return *this;
    }
    FakeFileAccess& Add(const std::string& path, Bytes bytes) {
        return Add(path, File{std::move(bytes), std::nullopt, 0});
    }

    std::unique_ptr<OpenFile> Open(const std::string& path) const override {
        ++opens;
        const auto found = files_.find(path);
        if (found == files_.end()) {
            return nullptr;
        }
        return std::make_unique<FakeOpenFile>(found->second, bytesRead);
    }

    // How often Open was called and how many bytes all reads delivered.
    mutable int opens = 0;
    mutable std::uint64_t bytesRead = 0;

  private:
    class FakeOpenFile final : public OpenFile {
      public:
        FakeOpenFile(const File& file, std::uint64_t& bytesRead) : file_(file), bytesRead_(bytesRead) {}
        std::uint64_t Length() override { return file_.reportedLength.value_or(file_.bytes.size()); }
        std::uint64_t Read(std::uint8_t* into, std::uint64_t count) override {
            const std::uint64_t left = file_.bytes.size() - position_;
            std::uint64_t delivered = count < left ? count : left;
            delivered = delivered > file_.readShortBy ? delivered - file_.readShortBy : 0;
            for (std::uint64_t i = 0; i < delivered; ++i) {
                into[i] = file_.bytes[static_cast<std::size_t>(position_ + i)];
            }
            position_ += delivered;
            bytesRead_ += delivered;
            return delivered;
        }

      private:
        const File& file_;
        std::uint64_t& bytesRead_;
        std::uint64_t position_ = 0;
    };

    std::map<std::string, File> files_;
};

}  // namespace kestrel::testing
