#pragma once
// The SHA-256 digest that identifies a data file a run read, as 64 lower-case
// hex digits (OpenSSL's digest underneath).

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

std::string sha256Hex(std::string_view bytes);

// The digest of a regular file's bytes, read in pieces. Throws EngineError
// (open or read) naming `shownName`.
std::string sha256HexOfFile(const std::filesystem::path& path, const std::string& shownName);

}  // namespace corvane
