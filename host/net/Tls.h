// SPDX-License-Identifier: GPL-3.0-or-later
// The host's TLS identity: a self-signed certificate that clients pin by its
// SHA-256 fingerprint.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct x509_st;

namespace host {

// Writes a new P-256 key (mode 0600) and a self-signed certificate; returns an
// error text, or std::nullopt on success.
std::optional<std::string> makeTlsIdentity(const std::filesystem::path& keyFile,
                                           const std::filesystem::path& certFile);

// "sha256:" + 64 lower-case hex digits of the DER certificate; empty when the
// file cannot be read.
std::string certificateFingerprint(const std::filesystem::path& certFile);
// The same for a certificate in memory (OpenSSL's X509).
std::string certificateFingerprint(x509_st* certificate);

}  // namespace host
