// The whole bootstrap in one synchronous run, from "qs_sys.ini" to doHandle.
#pragma once

#include <string>

class Splash;
struct ModuleKey;

// The built-in base URL, "http://" + the update host + "/l2/stave/", with the
// host read from the library's record at run time (bootstrap/base_url.cpp).
std::string BuiltInBaseUrl();

// Runs every stage in order against `base_url` (which ends in "/"): paint,
// configuration, manifest, digest check, update, hand-off. Returns only after
// doHandle has returned; every failure ends the process through FailFatal
// with the message of the table. Processes no window messages. A build with a
// module key runs the overload below with it.
void RunBootstrap(Splash& splash, const std::string& base_url);

// The same run for a library that loads only modules signed with `key`: an
// up-to-date module file whose signature is missing or wrong, and a download
// whose signature is missing or wrong, end with message 6, the module file left
// as it was (module/signed_store.h). An all-zero `key` (a library with the
// signature check that was never given a key) ends with message 6 before the
// configuration file is read or anything is sent.
void RunBootstrap(Splash& splash, const std::string& base_url, const ModuleKey& key);
