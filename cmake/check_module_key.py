#!/usr/bin/env python3
"""Whether a module key (64 hex digits) is an Ed25519 point of full order:
canonically encoded, on the curve, and in the main subgroup (so neither of
small order, like all zeros or the identity, nor with a small-order part).
The configure step runs it; `qstave keygen`, `probe --key` and `inspect`
check the same with libsodium. Exit 0 when it is; 1 with the reason on
standard output when it is not. Never prints the key.

Point arithmetic as in RFC 8032, section 5.1 (extended coordinates)."""
import sys

p = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
d = -121665 * pow(121666, p - 2, p) % p
SQRT_M1 = pow(2, (p - 1) // 4, p)


def add(P, Q):
    A = (P[1] - P[0]) * (Q[1] - Q[0]) % p
    B = (P[1] + P[0]) * (Q[1] + Q[0]) % p
    C = 2 * P[3] * Q[3] * d % p
    D = 2 * P[2] * Q[2] % p
    E, F, G, H = B - A, D - C, D + C, B + A
    return (E * F % p, G * H % p, F * G % p, E * H % p)


def mul(s, P):
    Q = (0, 1, 1, 0)
    while s:
        if s & 1:
            Q = add(Q, P)
        P = add(P, P)
        s >>= 1
    return Q


def is_identity(P):
    return P[0] % p == 0 and (P[1] - P[2]) % p == 0


def reason(hex_key):
    raw = int.from_bytes(bytes.fromhex(hex_key), "little")
    y, sign = raw & ((1 << 255) - 1), raw >> 255
    if y >= p:
        return "its encoding is not canonical"
    x2 = (y * y - 1) * pow(d * y * y + 1, p - 2, p) % p
    x = pow(x2, (p + 3) // 8, p)
    if (x * x - x2) % p:
        x = x * SQRT_M1 % p
    if (x * x - x2) % p:
        return "it is not a point of the curve"
    if x == 0 and sign:
        return "its encoding is not canonical"
    if (x & 1) != sign:
        x = p - x
    P = (x, y, 1, x * y % p)
    if is_identity(mul(8, P)):
        return "it is a point of small order (all zeros and the identity are such points)"
    if not is_identity(mul(L, P)):
        return "it has a part of small order: it is outside the main subgroup"
    return None


if __name__ == "__main__":
    why = reason(sys.argv[1])
    if why:
        print(why)
        sys.exit(1)
