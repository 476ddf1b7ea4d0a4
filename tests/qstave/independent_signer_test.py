#!/usr/bin/env python3
"""A signer written from the README's description of the signed module file
(section "Signed modules"), with Python's own BLAKE2b, an Ed25519 written
out from RFC 8032's reference code (section 6) and MD5's compression
function written out from RFC 1321 (for the midstate), each checked against
its RFC's test vectors first. It signs the same module, manifest and sequence as
`qstave publish --sign` and the two files must be the same bytes: what the
README says is what the tool writes, and another implementation can produce
(or check) modules that keyed libraries accept.

usage: independent_signer_test.py QSTAVE SECRET.key MODULE.dll
"""
import hashlib
import os
import subprocess
import sys
import tempfile

# --- Ed25519, RFC 8032 section 6 ------------------------------------------
p = 2**255 - 19
q = 2**252 + 27742317777372353535851937790883648493


def modp_inv(x):
    return pow(x, p - 2, p)


d = -121665 * modp_inv(121666) % p
modp_sqrt_m1 = pow(2, (p - 1) // 4, p)


def sha512(s):
    return hashlib.sha512(s).digest()


def sha512_modq(s):
    return int.from_bytes(sha512(s), "little") % q


def point_add(P, Q):
    A, B = (P[1] - P[0]) * (Q[1] - Q[0]) % p, (P[1] + P[0]) * (Q[1] + Q[0]) % p
    C, D = 2 * P[3] * Q[3] * d % p, 2 * P[2] * Q[2] % p
    E, F, G, H = B - A, D - C, D + C, B + A
    return (E * F, G * H, F * G, E * H)


def point_mul(s, P):
    Q = (0, 1, 1, 0)
    while s > 0:
        if s & 1:
            Q = point_add(Q, P)
        P = point_add(P, P)
        s >>= 1
    return Q


def recover_x(y, sign):
    if y >= p:
        return None
    x2 = (y * y - 1) * modp_inv(d * y * y + 1)
    if x2 == 0:
        return None if sign else 0
    x = pow(x2, (p + 3) // 8, p)
    if (x * x - x2) % p != 0:
        x = x * modp_sqrt_m1 % p
    if (x * x - x2) % p != 0:
        return None
    if (x & 1) != sign:
        x = p - x
    return x


g_y = 4 * modp_inv(5) % p
g_x = recover_x(g_y, 0)
G = (g_x, g_y, 1, g_x * g_y % p)


def point_compress(P):
    zinv = modp_inv(P[2])
    x = P[0] * zinv % p
    y = P[1] * zinv % p
    return int.to_bytes(y | ((x & 1) << 255), 32, "little")


def secret_expand(secret):
    h = sha512(secret)
    a = int.from_bytes(h[:32], "little")
    a &= (1 << 254) - 8
    a |= 1 << 254
    return a, h[32:]


def secret_to_public(secret):
    a, _ = secret_expand(secret)
    return point_compress(point_mul(a, G))


def sign(secret, msg):
    a, prefix = secret_expand(secret)
    A = point_compress(point_mul(a, G))
    r = sha512_modq(prefix + msg)
    Rs = point_compress(point_mul(r, G))
    h = sha512_modq(Rs + A + msg)
    s = (r + h * a) % q
    return Rs + int.to_bytes(s, 32, "little")


# RFC 8032 section 7.1, tests 1 and 2.
RFC_VECTORS = [
    ("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"),
    ("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"),
]

# --- MD5's chaining value, RFC 1321 section 3 ------------------------------
MD5_SHIFTS = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4
MD5_CONSTANTS = [int(abs(__import__("math").sin(i + 1)) * 2**32) & 0xFFFFFFFF for i in range(64)]


def md5_chain(data, state=(0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476)):
    """MD5's chaining value after the whole 64-byte blocks of `data`."""
    a0, b0, c0, d0 = state
    for at in range(0, len(data) - len(data) % 64, 64):
        words = [int.from_bytes(data[at + 4 * i:at + 4 * i + 4], "little") for i in range(16)]
        a, b, c, d = a0, b0, c0, d0
        for i in range(64):
            if i < 16:
                f, g = (b & c) | (~b & d), i
            elif i < 32:
                f, g = (d & b) | (~d & c), (5 * i + 1) % 16
            elif i < 48:
                f, g = b ^ c ^ d, (3 * i + 5) % 16
            else:
                f, g = c ^ (b | ~d), (7 * i) % 16
            f = (f + a + MD5_CONSTANTS[i] + words[g]) & 0xFFFFFFFF
            a, d, c = d, c, b
            b = (b + ((f << MD5_SHIFTS[i]) | (f >> (32 - MD5_SHIFTS[i])))) & 0xFFFFFFFF
        a0, b0, c0, d0 = (a0 + a) & 0xFFFFFFFF, (b0 + b) & 0xFFFFFFFF, (c0 + c) & 0xFFFFFFFF, (d0 + d) & 0xFFFFFFFF
    return b"".join(x.to_bytes(4, "little") for x in (a0, b0, c0, d0))


def md5_padded(data):
    """The whole MD5 through md5_chain, to hold it against RFC 1321's vectors."""
    return md5_chain(data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + (8 * len(data)).to_bytes(8, "little"))


# RFC 1321 appendix A.5.
MD5_VECTORS = [(b"", "d41d8cd98f00b204e9800998ecf8427e"), (b"abc", "900150983cd24fb0d6963f7d28e17f72"),
               (b"1234567890" * 8, "57edf4a22be3c955ac49da2e2107b67a")]

# --- The signed module file, as the README describes it -------------------
CONTEXT = b"qStave protection module signature v3"
MARKER = b"qStvSig3"
PAYLOAD_UNBOUND = 1


def blake2b_512(data):
    return hashlib.blake2b(data, digest_size=64).digest()


def signed_module(module, seed, handoff, lines, sequence, flags):
    text = handoff + b"\r\n"
    if not flags & PAYLOAD_UNBOUND:
        text += b"".join(line + b"\r\n" for line in lines)
    manifest_hash = blake2b_512(text)
    seq = sequence.to_bytes(8, "little")
    flag_bytes = flags.to_bytes(4, "little")
    midstate = md5_chain(module)
    message = CONTEXT + seq + flag_bytes + blake2b_512(module) + midstate + manifest_hash
    signature = sign(seed, message)
    return module + manifest_hash + midstate + seq + flag_bytes + signature + MARKER


def main():
    qstave, key_file, module_file = sys.argv[1:4]
    for secret, public, msg, signature in RFC_VECTORS:
        secret, public, msg = bytes.fromhex(secret), bytes.fromhex(public), bytes.fromhex(msg)
        assert secret_to_public(secret) == public, "RFC 8032 public key"
        assert sign(secret, msg).hex() == signature, "RFC 8032 signature"
    for data, digest in MD5_VECTORS:
        assert md5_padded(data).hex() == digest, "RFC 1321 MD5"

    key = bytes.fromhex(open(key_file).read().strip())
    seed = key[:32]
    assert secret_to_public(seed) == key[32:], "the key file holds the seed, then the public key"
    module = open(module_file, "rb").read()

    failures = 0
    cases = [
        # (what, handoff, lines, extra publish options, sequence, flags)
        ("bound payload, first publish", b"1F", [b"server=a", b"port 7777"], [], 1, 0),
        ("no payload lines", b"00000001", [], [], 1, 0),
        ("an explicit sequence", b"ABC", [b"x"], ["--sequence", "4294967301"], 4294967301, 0),
        ("unbound payload", b"1F", [b"per player"], ["--unbound-payload"], 1, PAYLOAD_UNBOUND),
    ]
    for what, handoff, lines, options, sequence, flags in cases:
        with tempfile.TemporaryDirectory() as site:
            args = [qstave, "publish", "--module", module_file, "--handoff", handoff.decode(),
                    "--sign", key_file, "-o", os.path.join(site, "tree")] + options
            for line in lines:
                args += ["--line", line.decode()]
            run = subprocess.run(args, capture_output=True)
            if run.returncode != 0:
                print(f"{what}: publish failed: {run.stderr.decode()}")
                failures += 1
                continue
            published = open(os.path.join(site, "tree/l2/stave/rxm/qStave.des"), "rb").read()
            expected = signed_module(module, seed, handoff, lines, sequence, flags)
            if published != expected:
                print(f"{what}: publish --sign wrote other bytes than the README's format gives")
                print(f"  tool:        {published[len(module):].hex()}")
                print(f"  independent: {expected[len(module):].hex()}")
                failures += 1
            else:
                print(f"{what}: same {len(published)} bytes")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
