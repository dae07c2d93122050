// The updater's only network client: one blocking GET over http or https.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Receives the body in pieces of at most 64 KiB; answers false to stop reading.
using HttpSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// The answer's HTTP status, or 0 when none was obtained; then the error text says why.
// The API-headers flag adds the release API's Accept and version headers.
// Only http and https are spoken, and no redirect leads from https to anything else.
// Server certificates are always verified; when KESTRUNE_UPDATE_CA_FILE names a PEM file,
// the authorities in it are trusted besides the system's (for test servers).
int http_get(const std::string& address, bool api_headers, const HttpSink& sink, std::string& error);

// As http_get, collecting the body (kept up to the first piece boundary at or above 8 MiB).
int http_get_string(const std::string& address, bool api_headers, std::string& body, std::string& error);

// True when the address has the length and characters http_get accepts.
bool http_address_acceptable(const std::string& address);
