// qstave: the operator's half of qStave. Writes the configuration file,
// publishes a module as a static tree any web server can serve, and probes an
// update server as a player's start would. Built from the library's own
// units, so the tool and the library never disagree about the protocol.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include <sodium.h>

#include "config/base64.h"
#include "config/client_identifier.h"
#include "messages/stage_messages.h"
#include "module/module_signature.h"
#include "tools/qstave/console.h"
#include "os/socket.h"
#include "tools/module_check/module_check.h"
#include "update/url.h"
#include "tools/qstave/brand.h"
#include "tools/qstave/command_line.h"
#include "tools/qstave/input_file.h"
#include "tools/qstave/library_file.h"
#include "tools/qstave/key_files.h"
#include "tools/qstave/module_load.h"
#include "tools/qstave/program_path.h"
#include "tools/qstave/probe.h"
#include "tools/qstave/publish.h"
#include "tools/qstave/utf8_path.h"

namespace {

// Exit codes: 0 success; 1 refused or failed; 2 (probe) a player succeeds but
// something is wrong; 64 the command line itself is wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 64;

const char kMainHelp[] =
    "usage: qstave COMMAND [OPTIONS]\n"
    "\n"
    "The operator's tool for qStave update servers.\n"
    "\n"
    "commands:\n"
    "  brand     write your update host (and module key) into a prebuilt qStave.dll\n"
    "  ini       write a qs_sys.ini for a client identifier, or show what one holds\n"
    "  inspect   say what a qStave.dll is: its update host, module key and version\n"
    "  keygen    make a key pair for signing modules (NAME.key and NAME.pub)\n"
    "  publish   write a static update tree (manifest and module) for any web server\n"
    "  probe     carry out a player's start against an update server and report it\n"
    "\n"
    "'qstave help COMMAND' (or 'qstave COMMAND --help') explains a command's options;\n"
    "'qstave --version' prints the tool's version.\n"
    "Exit codes: 0 success, 1 failure (one line on standard error says why), 2 a probe\n"
    "whose player succeeds with a warning, 64 a wrong command line.\n";

const char kIniHelp[] =
    "usage: qstave ini IDENTIFIER [-o FILE] [--tail TEXT]\n"
    "       qstave ini --show FILE\n"
    "\n"
    "Writes the configuration file that the library reads the client identifier\n"
    "from: the Base64 of IDENTIFIER, a TAB and TEXT. The identifier's bytes are\n"
    "written as given (the library treats them as Windows-1251 text); it may not\n"
    "be empty or hold a TAB. The file is read back as the library reads it before\n"
    "the tool reports success.\n"
    "\n"
    "options:\n"
    "  -o FILE       the file to write (default: qs_sys.ini in the current folder);\n"
    "                written beside and then renamed into place\n"
    "  --tail TEXT   bytes after the TAB, which the library ignores (default: none)\n"
    "  --show FILE   print the identifier the library would read from FILE, or why\n"
    "                a player's start would end with message 1\n"
    "\n"
    "Exit codes: 0 written (or shown), 1 refused or failed (one line says why),\n"
    "64 a wrong command line.\n";

const char kKeygenHelp[] =
    "usage: qstave keygen -o NAME\n"
    "\n"
    "Makes an Ed25519 key pair for signing protection modules:\n"
    "  NAME.key  the secret key, readable by its owner only; 'publish --sign' uses it.\n"
    "            Keep it off the update server: whoever holds it can sign modules.\n"
    "  NAME.pub  the public key, 64 hex digits: brand the library with it\n"
    "            ('qstave brand --key NAME.pub'), or build it with\n"
    "            -DQSTAVE_MODULE_KEY=<those digits>, and it loads only modules signed\n"
    "            with NAME.key.\n"
    "Neither file may exist yet.\n"
    "\n"
    "Exit codes: 0 both written, 1 refused or failed (one line says why; nothing is\n"
    "left behind), 64 a wrong command line.\n";

const char kPublishHelp[] =
    "usage: qstave publish --module FILE --handoff VALUE [--line TEXT]... [--scrambled]\n"
    "                      [--sign NAME.key [--sequence N] [--unbound-payload]]\n"
    "                      [--shipped NAME.dll]... -o DIR\n"
    "\n"
    "Writes the tree an update server serves as static files:\n"
    "  DIR/l2/stave/npgmup.php      the manifest body (serve it as bytes, never run it)\n"
    "  DIR/l2/stave/rxm/qStave.des  the module\n"
    "The manifest holds VALUE, the module's MD5 and the payload lines. Before anything\n"
    "is written the module is checked as a player's loader takes it (a 32-bit x86\n"
    "Windows DLL exporting doHandle, spelled so), the handoff value must be hex (the\n"
    "library reads anything else as 0) and no payload line may hold CR, LF or NUL.\n"
    "The tree is written beside DIR, readable by everyone whatever the umask, and\n"
    "takes the place of an earlier tree in one step, so a player starting meanwhile\n"
    "gets the old tree or the new one, never a 404. A DIR holding anything but\n"
    "publish's own files is refused and left as it is. When DIR is a symbolic link\n"
    "(a web root switched between releases) the tree goes into a fresh folder\n"
    "DIR.YYYYMMDD-HHMMSS beside the link's target, the link is switched to it and\n"
    "the earlier release removed. Modules over 256 MiB are refused.\n"
    "\n"
    "options:\n"
    "  --module FILE    the protection module to publish\n"
    "  --handoff VALUE  the handoff value, hex digits (doHandle's integer)\n"
    "  --line TEXT      a payload line; repeat for more, in order (default: none)\n"
    "  --scrambled      write the scrambled form, with a fresh random key each time\n"
    "  --sign NAME.key  append a signature with this secret key (from 'qstave keygen')\n"
    "                   to the module; the manifest's MD5 is that of the signed file.\n"
    "                   It signs the handoff value and the payload lines too, and a\n"
    "                   sequence number: a keyed library calls doHandle only with\n"
    "                   what was signed, and never takes a module older than its own\n"
    "  --sequence N     the signature's sequence number (default: one more than that\n"
    "                   of the signed tree at DIR, else 1); always above DIR's\n"
    "  --unbound-payload  sign the module and handoff value only, for a server that\n"
    "                   makes payload lines per player (anyone on the path can then\n"
    "                   change the payload lines)\n"
    "  --shipped NAME   a library the module imports that the game folder holds (the\n"
    "                   game ships it); repeat for more. Any other import that is not\n"
    "                   a Windows system library is refused: players' loaders would\n"
    "                   refuse the module\n"
    "  -o DIR           the tree's root folder, or a symbolic link to it\n"
    "\n"
    "Exit codes: 0 published, 1 refused or failed (one line says why; the tree that\n"
    "was served stays as it was), 64 a wrong command line.\n";

const char kBrandHelp[] =
    "usage: qstave brand --host HOST[:PORT] [--key NAME.pub] [--from LIB] -o OUT.dll\n"
    "\n"
    "Makes a prebuilt qStave.dll the library of your update server: writes HOST\n"
    "(and, into the library with the signature check, the public key) into the\n"
    "library's identity record and recomputes the PE header's checksum; no other\n"
    "byte changes. The result is the library a build configured with\n"
    "-DQSTAVE_UPDATE_HOST=HOST (and -DQSTAVE_MODULE_KEY) makes, byte for byte. The\n"
    "host is built into the file players receive: nothing at run time changes it.\n"
    "OUT is written beside, read back as 'inspect' reads it and compared with what\n"
    "was asked, then renamed into place (OUT may be LIB itself). Sign the result\n"
    "(Authenticode) after branding: branding a signed file breaks its signature.\n"
    "\n"
    "options:\n"
    "  --host HOST  the update host (or host:port) its players connect to\n"
    "  --key FILE   the public key (NAME.pub of 'qstave keygen', or its 64 hex\n"
    "               digits) for the library with the signature check, which then\n"
    "               loads only modules signed with NAME.key; required for that\n"
    "               library (without one it loads no module), refused for the other\n"
    "  --from LIB   the library to brand (default: library/qStave.dll beside this\n"
    "               program, library/keyed/qStave.dll with --key, as the release\n"
    "               bundle holds them)\n"
    "  -o OUT       the file to write\n"
    "\n"
    "Exit codes: 0 written, 1 refused or failed (one line says why; OUT is as it\n"
    "was), 64 a wrong command line.\n";

const char kInspectHelp[] =
    "usage: qstave inspect FILE.dll\n"
    "\n"
    "Reads what a qStave.dll is from its file, without running it: its version, the\n"
    "update host and base URL its players connect to, whether it carries the module\n"
    "signature check and, when it has a module key, the key and its fingerprint (the\n"
    "fingerprint configuring the build printed). Refuses, with the reason, a file\n"
    "that is not a qStave library.\n"
    "\n"
    "Exit code 0 when the file is a qStave library, 1 when it is not or cannot be\n"
    "read, 64 for a wrong command line.\n";

const char kProbeHelp[] =
    "usage: qstave probe --dll qStave.dll [--ini FILE] [--game DIR]\n"
    "       qstave probe HOST[:PORT] [--ini FILE] [--game DIR] [--key HEX|FILE.pub]\n"
    "\n"
    "Carries out a player's start byte for byte as the library does and writes\n"
    "nothing: it reads the configuration file, sends the manifest request, decodes\n"
    "the manifest, compares the game folder's module with it and, when a player\n"
    "would update, downloads the module and checks it: a 32-bit DLL exporting\n"
    "doHandle whose imports are Windows system libraries or lie in the game folder.\n"
    "qstave.exe on Windows then loads it in a process of its own as the library\n"
    "does (its DllMain runs, doHandle is not called); the Linux qstave cannot load\n"
    "a Windows module and says so. It prints each request, the status and header\n"
    "lines, the manifest, and last the outcome a player gets: 'success: ...',\n"
    "'warning: ...' (the player gets no box, but something is wrong or untried:\n"
    "'warning: not loaded: ...' when the module could not be loaded here),\n"
    "'message N: ...' (the box a player sees, with the cause and what to do), or\n"
    "'hang: ...' / 'crash: ...' (the module's start-up stops the game without a box).\n"
    "\n"
    "With --dll the update host and the module key are those of that library, so\n"
    "the probe makes exactly the start its players make; HOST is for a library you\n"
    "do not have (give its key with --key). Given both, a HOST that differs from the\n"
    "library's is reported first, and the library's host is probed.\n"
    "\n"
    "options:\n"
    "  --dll FILE   the players' qStave.dll: its update host and module key\n"
    "  --ini FILE   the configuration file (default: DIR/qs_sys.ini with --game,\n"
    "               else qs_sys.ini in the current folder)\n"
    "  --game DIR   a game folder whose Brimstave\\qStave.des is compared (default:\n"
    "               none, so the module counts as missing and is downloaded)\n"
    "  --key KEY    the public key (64 hex digits, or a .pub file) of a library built\n"
    "               with QSTAVE_MODULE_KEY: a module without a signature that verifies\n"
    "               with it ends with message 6 (default: the key of --dll's library;\n"
    "               without either, signatures are reported, not checked)\n"
    "\n"
    "Exit codes: 0 a player succeeds, 2 they succeed with a warning or the module\n"
    "could not be loaded here, 1 they get a message box, the module's start-up hangs\n"
    "or crashes (or the probe could not be carried out), 64 a wrong command line.\n";

int Usage(const std::string& error, const char* help) {
  std::cerr << "qstave: " << error << "\n\n" << help;
  return kUsage;
}

// Reads a command's words into `args`. A wrong command line ends the command
// (the reason and the help, exit code 64), and so does --help (the help, 0):
// the exit code is returned then.
std::optional<int> ParseCommand(int argc, char** argv, const std::vector<KnownOption>& known,
                                const char* help, CommandLine* args) {
  std::string error;
  if (!ParseCommandLine(argc, argv, 2, known, args, &error)) return Usage(error, help);
  if (args->Has("--help")) {
    std::cout << help;
    return 0;
  }
  return std::nullopt;
}

int Failed(const std::string& error) {
  std::cerr << "qstave: " << error << "\n";
  return kFailed;
}

// Why `path` cannot be a configuration file to read, or "" when it may be:
// reading a pipe or socket would wait for a writer, maybe for ever.
std::string RefuseToReadConfig(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status)) {
    return path + " is a pipe or socket, not a configuration file; give the qs_sys.ini file itself";
  }
  return "";
}

// The cause of a configuration file that cannot be read, for a person.
std::string WhyUnreadable(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return " (it does not exist)";
  if (std::filesystem::is_directory(status)) return " (it is a folder)";
  return "";
}

// Bytes for a person: printable ASCII as it is, the rest as \xNN.
std::string Printable(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  }
  return out;
}

int ShowIni(const std::string& path) {
  if (const std::string refusal = RefuseToReadConfig(path); !refusal.empty()) return Failed(refusal);
  std::optional<std::string> identifier;
  try {
    identifier = ReadClientIdentifier(path.c_str());
  } catch (const std::exception&) {
    return Failed(MessageLabel(kConfigurationStageMessage) + ": " + path + " cannot be opened or read" +
                  WhyUnreadable(path) + "; write it with 'qstave ini IDENTIFIER -o FILE'");
  }
  if (!identifier) {
    return Failed(MessageLabel(kConfigurationStageMessage) + ": " + path +
                  " decodes to bytes without a TAB, so it names no client identifier; "
                  "write it with 'qstave ini IDENTIFIER -o FILE'");
  }
  std::cout << "client identifier: \"" << Printable(*identifier) << "\" (" << identifier->size()
            << " bytes)\n";
  return 0;
}

int RunIni(int argc, char** argv) {
  CommandLine args;
  if (const auto done = ParseCommand(
          argc, argv, {{"-o", true}, {"--tail", true, false, true}, {"--show", true}}, kIniHelp, &args)) {
    return *done;
  }
  if (args.HasValue("--show")) {
    if (!args.positional.empty() || args.HasValue("-o") || args.HasValue("--tail")) {
      return Usage("--show takes only the file to show", kIniHelp);
    }
    return ShowIni(args.Value("--show"));
  }
  if (args.positional.size() != 1) return Usage("give one IDENTIFIER", kIniHelp);
  const std::string& identifier = args.positional[0];
  if (identifier.empty()) {
    return Failed("the identifier is empty, so players would send none (npgmup.php?&client); give the "
                  "client identifier your update server expects");
  }
  if (identifier.find('\t') != std::string::npos) {
    return Failed("the identifier holds a TAB, which would end it there; give it without the TAB");
  }
  const std::string path = args.Value("-o", kConfigFileName);
  const std::string text = Base64Encode(identifier + "\t" + args.Value("--tail")) + "\r\n";

  // The file is replaced by a rename: whatever else has that name (a folder,
  // a device such as /dev/null) must not be.
  std::error_code ec;
  const auto existing = std::filesystem::symlink_status(qstave::PathOf(path), ec);
  if (!qstave::PathOf(path).has_filename() ||
      (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing) &&
       !std::filesystem::is_symlink(existing))) {
    return Failed(path + " is not a file (a folder or a device); name the file to write, such as " +
                  "qs_sys.ini");
  }
  std::filesystem::path staging = qstave::PathOf(path);
  staging += ".writing";
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(staging, ec);
      return Failed("cannot write " + staging.string() + "; check that its folder exists and is writable");
    }
  }
  std::filesystem::rename(staging, qstave::PathOf(path), ec);
  if (ec) {
    std::filesystem::remove(staging, ec);
    return Failed("cannot put " + path + " in place: " + ec.message() +
                  "; check that you may write there");
  }
  std::optional<std::string> read_back;
  try {
    read_back = ReadClientIdentifier(path.c_str());
  } catch (const std::exception&) {
  }
  if (read_back != identifier) return Failed(path + " does not read back as the identifier");
  std::cout << "wrote " << path << ": client identifier \"" << Printable(identifier) << "\"\n";
  return 0;
}

int RunKeygen(int argc, char** argv) {
  CommandLine args;
  if (const auto done = ParseCommand(argc, argv, {{"-o", true}}, kKeygenHelp, &args)) return *done;
  std::string error;
  if (!args.positional.empty()) return Usage("unexpected " + args.positional[0], kKeygenHelp);
  if (args.Value("-o").empty()) return Usage("-o NAME is required", kKeygenHelp);
  const std::string name = args.Value("-o");
  if (!qstave::PathOf(name).has_filename() || std::filesystem::is_directory(qstave::PathOf(name))) {
    return Usage(name + " is a folder; -o NAME starts the two file names (NAME.key, NAME.pub), such as " +
                     (qstave::PathOf(name) / "ops").string(),
                 kKeygenHelp);
  }
  const ModuleSecretKey secret = NewModuleSecretKey();
  if (!WriteKeyPair(name, secret, &error)) return Failed(error);
  std::cout << "wrote " << name << ".key (the secret key, for publish --sign) and " << name
            << ".pub\npublic key: " << ModuleKeyHex(PublicKeyOf(secret))
            << "\n(brand a library with it: qstave brand --host HOST --key " << name
            << ".pub -o qStave.dll; or build one with -DQSTAVE_MODULE_KEY=<public key>)\n";
  return 0;
}

// The sequence of the signed module a tree at `root` serves now, if any
// verifies with `key`.
std::optional<uint64_t> PublishedSequence(const std::string& root, const ModuleKey& key) {
  std::string published;
  std::string unreadable;
  if (!ReadInputFile(root + "/" + PublishedModulePath(), kModuleSizeLimit, &published, &unreadable)) {
    return std::nullopt;
  }
  SignedFacts facts;
  if (CheckModuleSignature(published, key, &facts) != SignatureCheck::kValid) return std::nullopt;
  return facts.sequence;
}

// Appends the signature over the module, the handoff value, the payload lines
// (unless unbound) and the sequence to `input.module`, and says so.
bool SignForPublish(const CommandLine& args, PublishInput* input, std::string* error) {
  ModuleSecretKey secret;
  if (!ReadSecretKeyFile(args.Value("--sign"), &secret, error)) return false;
  if (HasSignatureTrailer(input->module)) {
    *error = "the module ends in a signature already; publish the unsigned module with --sign, "
             "or a signed one without it";
    return false;
  }
  const ModuleKey public_key = PublicKeyOf(secret);
  ManifestToSign manifest{input->handoff, input->lines, 1, args.Has("--unbound-payload")};
  const std::optional<uint64_t> published = PublishedSequence(args.Value("-o"), public_key);
  if (published && *published == UINT64_MAX) {
    *error = "the module " + args.Value("-o") + " serves now has the largest sequence there is, so "
             "no later one can follow it; make a new key pair (qstave keygen) and ship a library "
             "built with it";
    return false;
  }
  if (published) manifest.sequence = *published + 1;
  if (args.HasValue("--sequence")) {
    const std::string text = args.Value("--sequence");
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
      *error = "--sequence takes a whole number of at most 19 digits, not \"" + text + "\"";
      return false;
    }
    manifest.sequence = std::stoull(text);
    if (published && manifest.sequence <= *published) {
      *error = "--sequence " + text + " is not above " + std::to_string(*published) +
               ", the sequence of the module " + args.Value("-o") +
               " serves now: two modules of one number could be swapped for each other on the "
               "way to players, and players who hold a later one would refuse it (message 6); "
               "give at least " + std::to_string(*published + 1);
      return false;
    }
  }
  input->module = SignModule(input->module, secret, manifest);
  const ModuleCheck check = CheckModuleImage(input->module);
  if (!check.ok || CheckModuleFor(input->module, public_key, input->handoff, input->lines) !=
                       SignatureCheck::kValid) {
    *error = "the signed module does not check out: " + (check.ok ? "its signature" : check.reason);
    return false;
  }
  std::cout << "signed with key " << ModuleKeyHex(public_key) << ", sequence " << manifest.sequence
            << (manifest.payload_unbound ? ", payload lines not signed" : "") << "\n";
  return true;
}

int RunPublish(int argc, char** argv) {
  CommandLine args;
  if (const auto done = ParseCommand(
          argc, argv,
          {{"--module", true}, {"--handoff", true}, {"--line", true, true, true}, {"--scrambled", false},
           {"--sign", true}, {"--sequence", true}, {"--unbound-payload", false}, {"-o", true},
           {"--shipped", true, true}},
          kPublishHelp, &args)) {
    return *done;
  }
  std::string error;
  if (!args.positional.empty()) return Usage("unexpected " + args.positional[0], kPublishHelp);
  for (const char* required : {"--module", "--handoff", "-o"}) {
    if (!args.HasValue(required)) return Usage(std::string(required) + " is required", kPublishHelp);
  }

  PublishInput input;
  const std::string module_path = args.Value("--module");
  if (!ReadInputFile(module_path, kModuleSizeLimit, &input.module, &error)) {
    return Failed(error + "; --module names the protection module's file");
  }
  const ModuleCheck check = CheckModuleImage(input.module);
  if (!check.ok) {
    return Failed(module_path + " is refused: " + check.reason +
                  "; publish a 32-bit Windows DLL that exports doHandle, as a player's loader needs");
  }
  const std::string imports = CheckShippedImports(input.module, args.All("--shipped"));
  if (!imports.empty()) return Failed(module_path + " is refused: " + imports);
  input.handoff = args.Value("--handoff");
  input.lines = args.All("--line");
  input.scrambled = args.Has("--scrambled");
  if (!args.HasValue("--sign") && (args.Has("--sequence") || args.Has("--unbound-payload"))) {
    return Usage("--sequence and --unbound-payload go with --sign", kPublishHelp);
  }
  if (args.HasValue("--sign") && !SignForPublish(args, &input, &error)) return Failed(error);

  // The system's random source through libsodium: std::random_device would tie
  // the Linux tool to a newer C library (arc4random, glibc 2.36).
  std::string body;
  if (!BuildManifestBody(input, [] { return randombytes_random(); }, &body, &error)) {
    return Failed(error);
  }
  const std::string root = args.Value("-o");
  if (!WritePublishedTree(root, body, input.module, &error)) return Failed(error);
  const std::filesystem::path shown = qstave::PathOf(root);
  std::cout << "published " << (shown / PublishedManifestPath()).string() << " ("
            << (input.scrambled ? "scrambled" : "plain") << ", " << input.lines.size()
            << (input.lines.size() == 1 ? " payload line) and " : " payload lines) and ")
            << (shown / PublishedModulePath()).string() << " ("
            << input.module.size() << " bytes)\n";
  if (const std::string closed = ClosedFolderAbove(root); !closed.empty()) {
    std::cout << "note: other users cannot enter " << closed << ", so a web server running as "
              << "another user answers 404 for the whole tree; allow it with: chmod o+x " << closed
              << "\n";
  }
  return 0;
}

// Takes the module key of the players' library for the probe, saying what it
// is and where a --key given too differs from it.
void ProbeLibrary(const std::string& path, const LibraryIdentity& library, ProbeOptions* options) {
  std::cout << "library: " << path << ", update host " << library.host;
  if (!library.signature_code) {
    std::cout << ", no signature check\n";
    if (options->key) {
      std::cout << "note: --key is not used: " << path << " loads modules without checking a "
                << "signature\n";
    }
    options->key.reset();
    return;
  }
  const ModuleKey key = ModuleKeyOf(library);
  std::cout << (library.has_key ? ", module key fingerprint " + ModuleKeyFingerprint(library.key)
                                : std::string(", signature check without a key (unbranded: loads no module)"))
            << "\n";
  if (options->key && ModuleKeyHex(*options->key) != ModuleKeyHex(key)) {
    std::cout << "note: --key differs from the module key built into " << path
              << "; probing with the library's key, as its players load modules\n";
  }
  options->key = key;
}

int RunBrand(int argc, char** argv) {
  CommandLine args;
  if (const auto done = ParseCommand(
          argc, argv, {{"--host", true, false, true}, {"--key", true}, {"--from", true}, {"-o", true}},
          kBrandHelp, &args)) {
    return *done;
  }
  std::string error;
  if (!args.positional.empty()) return Usage("unexpected " + args.positional[0], kBrandHelp);
  for (const char* required : {"--host", "-o"}) {
    if (!args.HasValue(required)) return Usage(std::string(required) + " is required", kBrandHelp);
  }
  BrandRequest request;
  request.host = args.Value("--host");
  request.out = args.Value("-o");
  if (args.HasValue("--key")) {
    ModuleKey key;
    if (!ReadPublicKey(args.Value("--key"), &key, &error)) return Failed(error);
    request.key = key;
  }
  request.from = args.Value("--from");
  if (request.from.empty()) {
    const std::filesystem::path bundled = BundledLibrary(qstave::ProgramPath(), request.key.has_value());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(bundled, ec)) {
      return Failed("no --from given, and " + bundled.string() + " is not there (this qstave is not "
                    "in an unpacked release bundle); give --from LIB, the qStave.dll to brand");
    }
    request.from = bundled.string();
  }
  LibraryIdentity branded;
  if (!BrandLibrary(request, &branded, &error)) return Failed(error);
  std::cout << "branded " << request.from << " as " << request.out << ":\n" << DescribeLibrary(branded);
  return 0;
}

int RunInspect(int argc, char** argv) {
  CommandLine args;
  if (const auto done = ParseCommand(argc, argv, {}, kInspectHelp, &args)) return *done;
  std::string error;
  if (args.positional.size() != 1) return Usage("give one FILE.dll", kInspectHelp);
  LibraryIdentity identity;
  if (!ReadLibraryFile(args.positional[0], &identity, &error)) return Failed(error);
  std::cout << "file: " << args.positional[0] << "\n" << DescribeLibrary(identity);
  return 0;
}

// Redraws one line on the terminal as the download goes.
void ShowProgress(uint64_t received) {
  std::fprintf(stderr, "\r  received %llu KiB", static_cast<unsigned long long>(received / 1024));
  std::fflush(stderr);
}

int RunProbeCommand(int argc, char** argv) {
  CommandLine args;
  if (const auto done = ParseCommand(
          argc, argv, {{"--ini", true}, {"--game", true}, {"--key", true}, {"--dll", true}}, kProbeHelp, &args)) {
    return *done;
  }
  std::string error;
  if (args.positional.size() > 1 || (args.positional.empty() && !args.HasValue("--dll"))) {
    return Usage("give one HOST[:PORT], or --dll qStave.dll", kProbeHelp);
  }
  ProbeOptions options;
  options.host = args.positional.empty() ? "" : args.positional[0];
  std::optional<LibraryIdentity> library;
  if (args.HasValue("--dll")) {
    LibraryIdentity identity;
    if (!ReadLibraryFile(args.Value("--dll"), &identity, &error)) return Failed(error);
    library = identity;
    if (!options.host.empty() && options.host != identity.host) {
      std::cout << "note: HOST " << options.host << " differs from the update host built into "
                << args.Value("--dll") << " (" << identity.host << "); probing " << identity.host
                << ", the host its players connect to\n";
    }
    options.host = identity.host;
  }
  // The host goes into the URL and the Host line as written: only what a host
  // name, an address or a port can hold.
  if (options.host.empty() ||
      options.host.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789.-_:[]") != std::string::npos) {
    return Usage("HOST must be a host name or address, optionally with :PORT", kProbeHelp);
  }
  const HttpUrl url = ParseHttpUrl("http://" + options.host + "/");
  uint16_t port = 0;
  if (BareHost(url).empty()) {
    return Usage(options.host + " names no host; give a host name or address, such as "
                 "updates.example.com:8080 (an IPv6 address goes in brackets: [::1]:8080)", kProbeHelp);
  }
  if (!PortOf(url, &port) || (url.port_text.empty() && options.host.back() == ':')) {
    return Usage("the port of " + options.host + " is not a number from 1 to 65535; give HOST:PORT, "
                 "such as updates.example.com:8080 (an IPv6 address goes in brackets: [::1]:8080)", kProbeHelp);
  }
  options.game_dir = args.Value("--game");
  if (args.HasValue("--key")) {
    ModuleKey key;
    if (!ReadPublicKey(args.Value("--key"), &key, &error)) return Usage(error, kProbeHelp);
    options.key = key;
  }
  if (library) {
    ProbeLibrary(args.Value("--dll"), *library, &options);
  }
  options.load_module = LoadModuleInChild;
  options.ini_path = args.Value(
      "--ini", options.game_dir.empty()
                   ? std::string(kConfigFileName)
                   : (qstave::PathOf(options.game_dir) / kConfigFileName).string());
  if (const std::string refusal = RefuseToReadConfig(options.ini_path); !refusal.empty()) {
    return Failed(refusal);
  }

  if (!os::StartSockets()) return Failed("the socket library cannot be loaded");
  const bool terminal = qstave::StandardErrorIsTerminal();
  bool progress_shown = false;
  const ProbeResult result =
      RunProbe(options, std::cout, [&](uint64_t received) {
        if (!terminal || received < 1024 * 1024) return;
        ShowProgress(received);
        progress_shown = true;
      });
  if (progress_shown) std::fputs("\n", stderr);
  os::StopSockets();
  std::cout.flush();
  (result.exit_code == 0 ? std::cout : std::cerr) << result.outcome << "\n";
  return result.exit_code;
}

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* help;
};

const Command kCommands[] = {
    {"ini", RunIni, kIniHelp},
    {"keygen", RunKeygen, kKeygenHelp},
    {"publish", RunPublish, kPublishHelp},
    {"probe", RunProbeCommand, kProbeHelp},
    {"inspect", RunInspect, kInspectHelp},
    {"brand", RunBrand, kBrandHelp},
};

int RunCommandLine(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  for (const Command& c : kCommands) {
    if (command == c.name) return c.run(argc, argv);
  }
  // The child process of probe's module load (tools/qstave/module_load.h).
  if (command == kModuleLoadCommand) return RunModuleLoadChild();
  if (command == "--version") {
    std::cout << "qstave " QSTAVE_VERSION "\n";
    return 0;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    if (argc <= 2 || command != "help") {
      std::cout << kMainHelp;
      return 0;
    }
    if (argc > 3) return Usage("help takes one COMMAND", kMainHelp);
    for (const Command& c : kCommands) {
      if (std::string(argv[2]) == c.name) {
        std::cout << c.help;
        return 0;
      }
    }
    return Usage(std::string("no command ") + argv[2], kMainHelp);
  }
  return Usage(command.empty() ? "no command given" : "unknown command " + command, kMainHelp);
}

}  // namespace

int main(int argc, char** argv) {
  qstave::ShowUtf8OnConsole();
  // The last resort: every input has its own refusal, so reaching this is a
  // fault of the tool, reported in one line instead of an abort.
  try {
    return RunCommandLine(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qstave: internal error: " << e.what() << "; please report it with the command line\n";
  } catch (...) {
    std::cerr << "qstave: internal error; please report it with the command line\n";
  }
  return kFailed;
}
