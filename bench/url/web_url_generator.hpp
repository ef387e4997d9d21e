// Generates URLs that look like the ones on the real web, the same ones for the same seed: mostly
// https and http, hosts with and without subdomains (a few IDN hosts, IP addresses and mixed
// case), some ports, paths of words, ids and files, queries with tracking parameters, fragments,
// some percent-escapes, and a few other schemes (wss, ftp, file, mailto, blob, deep links).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corv::bench {

std::vector<std::string> generate_web_urls(size_t count, uint64_t seed);

}  // namespace corv::bench
