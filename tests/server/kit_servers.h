// The server kit's tiers started through tools/server/serve-local on
// 127.0.0.1 by a native test: nginx with PHP-FPM running npgmup.php, and the
// nginx edge cache in front of an origin. Each returns the port it listens
// on, or 0 when it did not start (its output is in STATE.log, its logs in
// STATE).
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/server_process.h"

// The installed PHP-FPM program (Debian: php-fpm8.2 and the like); empty when
// absent.
std::string FindPhpFpm();

// nginx serving the published tree `root`, with the manifest request answered
// by `script` (npgmup.php, its settings and data beside it) through PHP-FPM.
uint16_t StartPhpFpmSite(ServerProcess* server, const std::string& kit_dir, const std::string& script,
                         const std::string& root, const std::string& state, uint16_t port = 0);

// The edge cache in front of the update server on 127.0.0.1:`origin_port`;
// `per_client` when that origin makes each player's manifest.
uint16_t StartEdge(ServerProcess* server, const std::string& kit_dir, uint16_t origin_port, bool per_client,
                   const std::string& state, uint16_t port = 0);

// The lines of an access log of serve-local ("GET ... HTTP/1.1 -> 200, ...")
// that contain `text`.
int CountLogLines(const std::string& log_path, const std::string& text);

// Sleeps until 0.3 s into the edge's next cache window (the clock's next
// multiple of ten seconds), so that what follows starts in a window of its
// own and has 9.7 s before the next.
void WaitForNextCacheWindow();
