<?php
// npgmup.php: per-client manifests for qStave's update request.
//
// qStave.dll asks GET /l2/stave/npgmup.php?<Base64 of the client identifier>&client
// and reads the reply body as a manifest: the handoff value, the module's MD5,
// then any number of payload lines. This script answers with the manifest that
// `qstave publish` wrote, with payload lines of the client's own added or put
// in place of the published ones, and can scramble every reply afresh.
//
// Setting up:
//   - $published_manifest below names the manifest that `qstave publish` wrote
//     as DIR/l2/stave/npgmup.php, plain or scrambled; by default a copy named
//     npgmup.manifest beside this script. Behind nginx, name the live tree's
//     own file (/srv/qstave/live/l2/stave/npgmup.php): the site's PHP
//     location shadows it, and each publish reaches the replies at once.
//     Per-client files go in $client_dir. Keep this folder outside the web
//     root. The settings can stay as they are here and be overridden in
//     npgmup.config.php beside this script, which is read when present
//     (PHP-FPM may take a few seconds to see a change to it).
//   - In production: nginx with tools/server/nginx-site.conf, its "#php"
//     block turned on, hands this one URL to PHP-FPM running the kit's pool
//     (tools/server/php-fpm-pool.conf); the module stays a static file. The
//     two files' headers say how to install them; serve-local --php runs the
//     pair on 127.0.0.1.
//   - To try it out: rename the published DIR/l2/stave/npgmup.php to
//     npgmup.manifest, copy this script in its place, and run
//     php -S 127.0.0.1:8080 -t DIR.
//
// Per-client files live in $client_dir, named by the client identifier's bytes
// in lower-case hex (the identifier "abc" is 616263), never by the request:
//   <hex>.replace  payload lines sent instead of the published ones
//   <hex>.add      payload lines sent after them
// One payload line per line, ended by LF or CR LF, bytes as they are
// (Windows-1251). A line holding a CR or NUL byte would reach the game as
// other lines than written; it is dropped, and a log line says so.
//
// Replies always carry a Content-Length: without one the game cannot update
// its module. Log lines go to PHP's error log, each starting "npgmup:".

// The published manifest body.
$published_manifest = __DIR__ . '/npgmup.manifest';
// The per-client files; keep them outside the web root.
$client_dir = __DIR__ . '/clients';
// Scrambled replies: "z", a key position P, ten filler bytes, then the Base64
// of the manifest XORed with the body's byte at P - 64; a fresh key each time.
$scramble = false;

// A warning printed into the body would corrupt the manifest.
ini_set('display_errors', '0');
ini_set('log_errors', '1');
ini_set('zlib.output_compression', '0');

if (is_file(__DIR__ . '/npgmup.config.php')) {
    require __DIR__ . '/npgmup.config.php';
}

function log_line($text)
{
    error_log('npgmup: ' . $text);
}

function up_to_nul($bytes)
{
    $nul = strpos($bytes, "\0");
    return $nul === false ? $bytes : substr($bytes, 0, $nul);
}

// Base64 as the game decodes it: every byte outside the alphabet is skipped
// wherever it stands ("=" included); a last group of two or three characters
// gives one or two bytes, a single one nothing.
function lenient_base64_decode($text)
{
    return base64_decode(preg_replace('~[^A-Za-z0-9+/]~', '', $text));
}

// The manifest text of a body, read as the game reads it: the plain form up to
// its first NUL, or the scrambled form decoded.
function manifest_text($body)
{
    if ($body === '' || $body[0] !== 'z') {
        return up_to_nul($body);
    }
    if (strlen($body) <= 12) {
        return '';
    }
    $position = ord($body[1]);
    if ($position < 64 || $position - 64 >= strlen($body)) {
        return '';
    }
    $key = $body[$position - 64];
    $text = lenient_base64_decode(up_to_nul(substr($body, 12)));
    return $text ^ str_repeat($key, strlen($text));
}

// The game's line split: CR LF, a lone CR and a lone LF each end a line; a
// break at the very end adds no empty line.
function manifest_lines($text)
{
    $text = up_to_nul($text);
    if ($text === '') {
        return [];
    }
    $lines = preg_split('~\r\n|\r|\n~', $text);
    $last = substr($text, -1);
    if ($last === "\r" || $last === "\n") {
        array_pop($lines);
    }
    return $lines;
}

function scrambled($text)
{
    $position = random_int(66, 75);  // the key byte is one of the filler bytes
    $key = chr(random_int(1, 255));
    $filler = random_bytes(10);
    $filler[$position - 66] = $key;
    return 'z' . chr($position) . $filler . base64_encode($text ^ str_repeat($key, strlen($text)));
}

// The payload lines of one per-client file, or null when there is none.
function client_lines($path)
{
    if (!is_file($path)) {
        return null;
    }
    $content = file_get_contents($path);
    if ($content === false) {
        log_line("cannot read $path; its lines are left out");
        return null;
    }
    if ($content === '') {
        return [];
    }
    $lines = explode("\n", $content);
    if (substr($content, -1) === "\n") {
        array_pop($lines);
    }
    $kept = [];
    foreach ($lines as $number => $line) {
        if (substr($line, -1) === "\r") {
            $line = substr($line, 0, -1);
        }
        if (strpbrk($line, "\r\0") !== false) {
            log_line('dropped line ' . ($number + 1) . " of $path: it holds a CR or NUL byte");
            continue;
        }
        $kept[] = $line;
    }
    return $kept;
}

function send($status, $body)
{
    http_response_code($status);
    header_remove('X-Powered-By');
    header('Content-Type: application/octet-stream');
    header('Content-Length: ' . strlen($body));
    // The reply is this player's (its lines, its scrambling): a cache on the
    // way must never hand it to another player.
    header('Cache-Control: private, no-cache');
    echo $body;
}

$published = @file_get_contents($published_manifest);
if ($published === false) {
    log_line("no published manifest at $published_manifest");
    send(503, '');
    exit;
}
$lines = manifest_lines(manifest_text($published));
if (count($lines) < 2 || $lines[0] === '' || $lines[1] === '') {
    log_line("$published_manifest is no manifest the game accepts: it needs a handoff value and a digest");
    send(500, '');
    exit;
}

// The raw query, never $_GET: "+" must stay "+", and "=" is padding, not a
// parameter. The identifier's Base64 ends at the "&" of "&client".
$query = isset($_SERVER['QUERY_STRING']) ? $_SERVER['QUERY_STRING'] : '';
$amp = strpos($query, '&');
$identifier = lenient_base64_decode($amp === false ? $query : substr($query, 0, $amp));

$payload = array_slice($lines, 2);
$changed = false;
if ($identifier !== '') {
    $name = bin2hex($identifier);
    if (strlen($name) > 200) {
        log_line('client identifier of ' . strlen($identifier) . ' bytes is too long for a file name; no per-client lines');
    } else {
        $replace = client_lines("$client_dir/$name.replace");
        if ($replace !== null) {
            $payload = $replace;
            $changed = true;
        }
        $add = client_lines("$client_dir/$name.add");
        if ($add !== null) {
            $payload = array_merge($payload, $add);
            $changed = true;
        }
    }
}

if (!$changed && !$scramble) {
    send(200, $published);
    exit;
}
$text = implode("\r\n", array_merge([$lines[0], $lines[1]], $payload)) . "\r\n";
send(200, $scramble ? scrambled($text) : $text);
