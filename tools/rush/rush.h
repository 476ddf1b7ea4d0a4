// Many player starts at once against an update server, each made as the
// library makes it: RequestManifest for the manifest, then, when the module a
// start holds is not the one the manifest names, the download of a fresh
// THTTPSend with the class defaults (DownloadToStream's request), checked
// against the manifest's digest.
#pragma once

#include <map>
#include <string>
#include <vector>

struct RushOptions {
  std::string base_url;  // "http://" + host[:port] + "/l2/stave/"
  int starts = 200;      // one thread a start, all released at once
  // Start i asks as the client identifier prefix + i, so no two players'
  // manifest requests are the same URL.
  std::string identifier_prefix = "player-";
  // The module every start holds in its store before it starts; empty: none,
  // so every start downloads.
  std::string held_module;
  // When set, the starts ask for the module only once every start has its
  // manifest, all at the same moment: a rush's misses at their worst.
  bool downloads_together = false;
};

struct RushResult {
  int succeeded = 0;
  int downloads = 0;  // starts that downloaded the module
  // Why the other starts failed, by reason ("manifest status 502", ...),
  // with the number of starts that failed so.
  std::map<std::string, int> failures;
  std::vector<double> seconds;  // each start's time, sorted
  double wall_seconds = 0;      // from the release to the last start's end
};

// Runs the starts and waits for all of them. A start succeeds when the
// manifest comes with status 200, a Content-Length (the library cannot update
// without one) and its two key lines, and the module it ends with, held or
// downloaded, has the manifest's digest.
RushResult RunRush(const RushOptions& options);

// One line for people: "200 starts: 200 succeeded, 200 downloads; ..." and the
// failures by reason.
std::string DescribeRush(const RushOptions& options, const RushResult& result);
