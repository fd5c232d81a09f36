// Exact decimal numbers: the integer of a DecNumber is kept in two's complement over 2..16
// sixteen-bit limbs, the top one a pure sign limb. The arithmetic works on a sign and an
// unsigned magnitude (Mag) and brings the result back to normal form, checking that it fits
// in 16 limbs and that its exponent stays within -8191..8191. No state, no allocation.
#include "values/decimal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/byte_order.h"

namespace {

// An unsigned magnitude, least significant limb first, no zero limbs at the top. Room for
// the product of two full numbers and for the exact quotients of the conversion to double
// (a number over a power of ten up to 10^400).
constexpr int kMagLimbs = 96;
struct Mag {
    uint16_t l[kMagLimbs] = {};
    int n = 0;
};

constexpr uint32_t kPow10Small[] = {1, 10, 100, 1000, 10000};

bool isNegative(const DecNumber& a) { return (a.limbs[a.limbCount - 1] & 0x8000) != 0; }

void magTrim(Mag& m) {
    while (m.n > 0 && m.l[m.n - 1] == 0) --m.n;
}

bool magIsZero(const Mag& m) { return m.n == 0; }

// m = m * k + add, k and add below 65536; false when the result does not fit the Mag.
bool magMulAdd(Mag& m, uint32_t k, uint32_t add) {
    uint32_t carry = add;
    for (int i = 0; i < m.n; ++i) {
        uint32_t t = m.l[i] * k + carry;
        m.l[i] = static_cast<uint16_t>(t);
        carry = t >> 16;
    }
    while (carry) {
        if (m.n >= kMagLimbs) return false;
        m.l[m.n++] = static_cast<uint16_t>(carry);
        carry >>= 16;
    }
    magTrim(m);
    return true;
}

// m = m / d (d 1..65535); answers the remainder.
uint32_t magDivSmall(Mag& m, uint32_t d) {
    uint32_t rem = 0;
    for (int i = m.n - 1; i >= 0; --i) {
        uint32_t t = (rem << 16) | m.l[i];
        m.l[i] = static_cast<uint16_t>(t / d);
        rem = t % d;
    }
    magTrim(m);
    return rem;
}

int magCompare(const Mag& a, const Mag& b) {
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    for (int i = a.n - 1; i >= 0; --i)
        if (a.l[i] != b.l[i]) return a.l[i] < b.l[i] ? -1 : 1;
    return 0;
}

// a = a + b; false when it does not fit.
bool magAdd(Mag& a, const Mag& b) {
    int n = std::max(a.n, b.n);
    uint32_t carry = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t t = carry + (i < a.n ? a.l[i] : 0u) + (i < b.n ? b.l[i] : 0u);
        a.l[i] = static_cast<uint16_t>(t);
        carry = t >> 16;
    }
    a.n = n;
    if (carry) {
        if (n >= kMagLimbs) return false;
        a.l[a.n++] = 1;
    }
    return true;
}

// a = a - b for a >= b.
void magSub(Mag& a, const Mag& b) {
    int32_t borrow = 0;
    for (int i = 0; i < a.n; ++i) {
        int32_t t = static_cast<int32_t>(a.l[i]) - (i < b.n ? b.l[i] : 0) - borrow;
        borrow = t < 0 ? 1 : 0;
        a.l[i] = static_cast<uint16_t>(t + (borrow << 16));
    }
    magTrim(a);
}

// Schoolbook product; false when it does not fit.
bool magMul(const Mag& a, const Mag& b, Mag& out) {
    out = Mag{};
    if (magIsZero(a) || magIsZero(b)) return true;
    if (a.n + b.n > kMagLimbs) return false;
    for (int i = 0; i < a.n; ++i) {
        uint32_t carry = 0;
        for (int j = 0; j < b.n; ++j) {
            uint32_t t = static_cast<uint32_t>(a.l[i]) * b.l[j] + out.l[i + j] + carry;
            out.l[i + j] = static_cast<uint16_t>(t);
            carry = t >> 16;
        }
        out.l[i + b.n] = static_cast<uint16_t>(carry);
    }
    out.n = a.n + b.n;
    magTrim(out);
    return true;
}

int magBitLength(const Mag& m) {
    if (m.n == 0) return 0;
    int bits = 16;
    while (!(m.l[m.n - 1] & (1u << (bits - 1)))) --bits;
    return (m.n - 1) * 16 + bits;
}

bool magBit(const Mag& m, int bit) {
    int limb = bit / 16;
    return limb < m.n && ((m.l[limb] >> (bit % 16)) & 1);
}

// m <<= bits; false when it does not fit.
bool magShiftLeft(Mag& m, int bits) {
    if (magIsZero(m) || bits == 0) return true;
    if (magBitLength(m) + bits > kMagLimbs * 16) return false;
    int whole = bits / 16, part = bits % 16;
    Mag r;
    for (int i = 0; i < m.n; ++i) {
        uint32_t v = static_cast<uint32_t>(m.l[i]) << part;
        r.l[i + whole] |= static_cast<uint16_t>(v);
        if (i + whole + 1 < kMagLimbs) r.l[i + whole + 1] |= static_cast<uint16_t>(v >> 16);
    }
    r.n = std::min(kMagLimbs, m.n + whole + 1);
    magTrim(r);
    m = r;
    return true;
}

void magShiftRight(Mag& m, int bits) {
    int whole = bits / 16, part = bits % 16;
    if (whole >= m.n) {
        m = Mag{};
        return;
    }
    Mag r;
    r.n = m.n - whole;
    for (int i = 0; i < r.n; ++i) {
        uint32_t v = m.l[i + whole];
        if (i + whole + 1 < m.n) v |= static_cast<uint32_t>(m.l[i + whole + 1]) << 16;
        r.l[i] = static_cast<uint16_t>(v >> part);
    }
    magTrim(r);
    m = r;
}

// m = m * 10^digits; false when it grows past the Mag.
bool magMulPow10(Mag& m, int digits) {
    while (digits > 0 && !magIsZero(m)) {
        int step = std::min(digits, 4);
        if (!magMulAdd(m, kPow10Small[step], 0)) return false;
        digits -= step;
    }
    return true;
}

// Binary long division: q = n / d, n becomes the remainder; d is not zero. The divisor is
// shifted under the dividend's top bit, then one quotient bit per position down to 0.
void magDivide(Mag& n, const Mag& d, Mag& q) {
    q = Mag{};
    if (magCompare(n, d) < 0) return;
    int shift = magBitLength(n) - magBitLength(d);
    Mag s = d;
    magShiftLeft(s, shift);
    q.n = shift / 16 + 1;
    for (int bit = shift; bit >= 0; --bit) {
        if (magCompare(n, s) >= 0) {
            magSub(n, s);
            q.l[bit / 16] |= static_cast<uint16_t>(1u << (bit % 16));
        }
        magShiftRight(s, 1);
    }
    magTrim(q);
}

// m = m * 10^digits; false when it grows past what any number can hold.
bool magScaleUp(Mag& m, int digits) {
    if (magIsZero(m)) return true;
    while (digits > 0) {
        int step = std::min(digits, 4);
        if (!magMulAdd(m, kPow10Small[step], 0) || m.n > kNumMaxLimbs) return false;
        digits -= step;
    }
    return true;
}

// m = m / 10^digits, truncated.
void magScaleDown(Mag& m, int digits) {
    while (digits > 0 && !magIsZero(m)) {
        int step = std::min(digits, 4);
        magDivSmall(m, kPow10Small[step]);
        digits -= step;
    }
}

// The sign and magnitude of a (of any limb count, normal form or not).
Mag toMag(const DecNumber& a, bool* negative) {
    Mag m;
    int n = a.limbCount;
    for (int i = 0; i < n; ++i) m.l[i] = a.limbs[i];
    m.n = n;
    *negative = isNegative(a);
    if (*negative) {
        // Two's complement negation over the n limbs: the magnitude B^(n-1) - low limbs.
        uint32_t carry = 1;
        for (int i = 0; i < n; ++i) {
            uint32_t t = static_cast<uint16_t>(~m.l[i]) + carry;
            m.l[i] = static_cast<uint16_t>(t);
            carry = t >> 16;
        }
    }
    magTrim(m);
    return m;
}

}  // namespace

void rcNumSetInvalid(DecNumber& a) {
    a = DecNumber{};
    a.status = 1;
}

namespace {

// Writes sign and magnitude into a in normal form with the given status and exponent; any
// status but 0, an exponent out of range or a magnitude past 16 limbs gives the invalid form.
void fromMag(DecNumber& a, const Mag& m, bool negative, uint16_t status, int exponent) {
    if (status != 0 || exponent < kNumExponentMin || exponent > kNumExponentMax) {
        rcNumSetInvalid(a);
        return;
    }
    DecNumber r;
    r.exponent = static_cast<int16_t>(exponent);
    if (magIsZero(m)) {
        a = r;
        return;
    }
    if (m.n > kNumMaxLimbs) {
        rcNumSetInvalid(a);
        return;
    }
    uint16_t limbs[kNumMaxLimbs + 1] = {};
    int n = m.n + 1;
    for (int i = 0; i < m.n; ++i) limbs[i] = m.l[i];
    if (negative) {
        uint32_t carry = 1;
        for (int i = 0; i < n; ++i) {
            uint32_t t = static_cast<uint16_t>(~limbs[i]) + carry;
            limbs[i] = static_cast<uint16_t>(t);
            carry = t >> 16;
        }
    }
    // Drop the redundant sign limbs below the top one.
    while (n > 2 && limbs[n - 2] == limbs[n - 1]) --n;
    if (n > kNumMaxLimbs) {
        rcNumSetInvalid(a);
        return;
    }
    r.limbCount = static_cast<uint16_t>(n);
    for (int i = 0; i < n; ++i) r.limbs[i] = limbs[i];
    a = r;
}

// Aligns the exponents of x and y (both may change), as adding, subtracting and comparing need.
void align(DecNumber& x, DecNumber& y) {
    if (x.exponent == y.exponent) return;
    // big is the number with the larger exponent, small the other.
    DecNumber& big = x.exponent > y.exponent ? x : y;
    DecNumber& small = x.exponent > y.exponent ? y : x;
    int d = big.exponent - small.exponent;
    if (big.limbCount + (d + 3) / 4 < kNumMaxLimbs) {
        rcNumScaleUp(big, d);
        return;
    }
    bool bigZero = rcNumSignClass(big) == 2, smallZero = rcNumSignClass(small) == 2;
    if (bigZero && smallZero) {
        big.exponent = 0;
        small.exponent = 0;
        return;
    }
    if (bigZero) {
        big.exponent = small.exponent;
        return;
    }
    if (smallZero) {
        small.exponent = big.exponent;
        return;
    }
    if (d >= 80) {
        // Smaller than one unit of the other number.
        small = DecNumber{};
        small.exponent = big.exponent;
        return;
    }
    if (big.limbCount >= kNumMaxLimbs)
        rcNumScaleDown(big, 4);
    else
        rcNumScaleUp(big, 4 * (15 - big.limbCount));
    if (big.exponent < small.exponent)
        rcNumScaleUp(small, small.exponent - big.exponent);
    else
        rcNumScaleDown(small, big.exponent - small.exponent);
}

// a = a + b or a - b on aligned copies.
void addSigned(DecNumber& a, const DecNumber& bIn, bool subtract) {
    DecNumber b = bIn;
    uint16_t status = a.status | b.status;
    if (a.exponent != b.exponent) align(a, b);
    status |= a.status | b.status;
    bool na, nb;
    Mag ma = toMag(a, &na), mb = toMag(b, &nb);
    if (subtract) nb = !nb;
    bool negative = na;
    if (na == nb) {
        if (!magAdd(ma, mb)) status = 1;
    } else if (magCompare(ma, mb) >= 0) {
        magSub(ma, mb);
    } else {
        magSub(mb, ma);
        ma = mb;
        negative = nb;
    }
    fromMag(a, ma, negative && !magIsZero(ma), status, a.exponent);
}

}  // namespace

void rcNumLoad(const void* bytes, DecNumber& a) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    a = DecNumber{};
    a.status = rdU16(p);
    a.exponent = rdI16(p + 2);
    uint16_t count = rdU16(p + 4);
    if (count < 2 || count > kNumMaxLimbs) {
        rcNumSetInvalid(a);
        return;
    }
    a.limbCount = count;
    for (int i = 0; i < count; ++i) a.limbs[i] = rdU16(p + 6 + 2 * i);
}

void rcNumStore(const DecNumber& a, void* bytes) {
    auto* p = static_cast<uint8_t*>(bytes);
    wrU16(p, a.status);
    wrI16(p + 2, a.exponent);
    wrU16(p + 4, a.limbCount);
    for (int i = 0; i < kNumMaxLimbs; ++i) wrU16(p + 6 + 2 * i, i < a.limbCount ? a.limbs[i] : 0);
}

void rcNumSetLimit(DecNumber& a, int sign) {
    a = DecNumber{};
    if (sign == 0) return;
    a.limbCount = kNumMaxLimbs;
    for (int i = 0; i < kNumMaxLimbs - 1; ++i) a.limbs[i] = 0xFFFF;
    a.limbs[kNumMaxLimbs - 1] = sign > 0 ? 0x0000 : 0xFFFF;
}

int rcNumSignClass(const DecNumber& a) {
    if (isNegative(a)) return 1;
    for (int i = 0; i < a.limbCount; ++i)
        if (a.limbs[i]) return 3;
    return 2;
}

int rcNumExponent(const DecNumber& a) { return a.exponent; }
int rcNumIsValid(const DecNumber& a) { return a.status == 0 ? 1 : 0; }

void rcNumTrimSignLimbs(DecNumber& a) {
    int n = a.limbCount;
    while (n > 2 && a.limbs[n - 2] == a.limbs[n - 1]) a.limbs[--n] = 0;
    a.limbCount = static_cast<uint16_t>(n);
}

void rcNumNegateInPlace(DecNumber& a) {
    bool negative;
    Mag m = toMag(a, &negative);
    fromMag(a, m, !negative && !magIsZero(m), a.status, a.exponent);
}

void rcNumScaleUp(DecNumber& a, int digits) {
    if (digits <= 0) return;
    int exponent = a.exponent - digits;
    bool negative;
    Mag m = toMag(a, &negative);
    if (exponent < kNumExponentMin || !magScaleUp(m, digits)) {
        rcNumSetInvalid(a);
        return;
    }
    fromMag(a, m, negative, a.status, exponent);
}

void rcNumScaleDown(DecNumber& a, int digits) {
    if (digits <= 0) return;
    int exponent = a.exponent + digits;
    if (exponent > kNumExponentMax) {
        rcNumSetInvalid(a);
        return;
    }
    bool negative;
    Mag m = toMag(a, &negative);
    magScaleDown(m, digits);
    fromMag(a, m, negative && !magIsZero(m), a.status, exponent);
}

void rcNumRescale(DecNumber& a, int exponent) {
    int d = exponent - a.exponent;
    if (d <= 0) return;
    if (exponent > kNumExponentMax) {
        rcNumSetInvalid(a);
        return;
    }
    bool negative;
    Mag m = toMag(a, &negative);
    magScaleDown(m, 4 * ((d - 1) / 4));
    int r = d - 4 * ((d - 1) / 4);
    uint32_t rem = magDivSmall(m, kPow10Small[r]);
    uint16_t status = a.status;
    if (rem / kPow10Small[r - 1] >= 5 && !magMulAdd(m, 1, 1)) status = 1;
    fromMag(a, m, negative && !magIsZero(m), status, exponent);
}

void rcNumAdd(DecNumber& a, const DecNumber& b) { addSigned(a, b, false); }
void rcNumSubtract(DecNumber& a, const DecNumber& b) { addSigned(a, b, true); }

int rcNumCompare(const DecNumber& aIn, const DecNumber& bIn) {
    bool na = isNegative(aIn), nb = isNegative(bIn);
    if (na != nb) return na ? 1 : 3;
    DecNumber a = aIn, b = bIn;
    if (a.exponent != b.exponent) align(a, b);
    if (a.limbCount != b.limbCount) {
        bool aLonger = a.limbCount > b.limbCount;
        // More limbs means the larger magnitude.
        return aLonger != na ? 3 : 1;
    }
    for (int i = a.limbCount - 1; i >= 0; --i)
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? 1 : 3;
    return 2;
}

void rcNumMultiply(DecNumber& a, const DecNumber& bIn) {
    DecNumber b = bIn;
    if (a.limbCount + b.limbCount > kNumMaxLimbs) {
        // Cut precision so that the product can fit: about five digits per limb above 8.
        int la = a.limbCount, lb = b.limbCount;
        int cutA = la > 8 ? 5 * (la - 8) - 5 * std::max(0, 8 - lb) : 0;
        int cutB = lb > 8 ? 5 * (lb - 8) - 5 * std::max(0, 8 - la) : 0;
        if (cutA > 0) rcNumScaleDown(a, cutA);
        if (cutB > 0) rcNumScaleDown(b, cutB);
    }
    uint16_t status = a.status | b.status;
    bool na, nb;
    Mag ma = toMag(a, &na), mb = toMag(b, &nb);
    int exponent = a.exponent + b.exponent;
    if (mb.n <= 1 && (mb.n == 0 || mb.l[0] == 0)) {
        if (exponent < kNumExponentMin || exponent > kNumExponentMax) status = 1;
        fromMag(a, Mag{}, false, status, 0);
        return;
    }
    Mag product;
    if (!magMul(ma, mb, product)) status = 1;
    fromMag(a, product, (na != nb) && !magIsZero(product), status, exponent);
}

int rcNumDivide(DecNumber& a, const DecNumber& bIn, int target) {
    DecNumber b = bIn;
    int natural = a.exponent - b.exponent;
    if (target < natural) {
        int k = natural - target;
        if (a.limbCount + (k + 3) / 4 >= kNumMaxLimbs) {
            rcNumScaleUp(a, 4 * (kNumMaxLimbs - a.limbCount));
            if (b.limbCount >= 9) rcNumScaleDown(b, 4 * b.limbCount - 32);
        } else {
            rcNumScaleUp(a, k);
        }
    }
    uint16_t status = a.status | b.status;
    bool na, nb;
    Mag ma = toMag(a, &na), mb = toMag(b, &nb);
    int exponent = a.exponent - b.exponent;
    if (magIsZero(mb)) {
        rcNumSetInvalid(a);
        return 0;
    }
    Mag q;
    if (mb.n == 1) {
        q = ma;
        if (mb.l[0] != 1) magDivSmall(q, mb.l[0]);
    } else {
        magDivide(ma, mb, q);
    }
    fromMag(a, q, (na != nb) && !magIsZero(q), status, exponent);
    return 1;
}

void rcNumFromDigits(DecNumber& a, int count, int exponent, const char* digits) {
    Mag m;
    int i = 0;
    auto digitAt = [digits](int k) {
        uint32_t v = static_cast<uint8_t>(digits[k]) & 0x0F;
        return v > 9 ? 9u : v;
    };
    while (i < count && digitAt(i) == 0) ++i;
    for (; i < count; ++i) {
        if (!magMulAdd(m, 10, digitAt(i)) || m.n > kNumMaxLimbs) {
            rcNumSetInvalid(a);
            return;
        }
    }
    fromMag(a, m, false, 0, exponent);
}

int rcNumDigitCount(const DecNumber& a) {
    bool negative;
    Mag m = toMag(a, &negative);
    int n = 0;
    while (!magIsZero(m)) {
        magDivSmall(m, 10);
        ++n;
    }
    return n == 0 ? 1 : n;
}

int rcNumToDigits(const DecNumber& a, int width, int exponent, char* buffer) {
    if (width <= 0) return rcNumIsValid(a);
    std::memset(buffer, '0', static_cast<size_t>(width));
    DecNumber c = a;
    int end = width;  // the digits of c fill the field up to here
    if (exponent < a.exponent) {
        end -= std::min(a.exponent - exponent, width);
    } else if (exponent > a.exponent) {
        rcNumScaleDown(c, exponent - a.exponent);
    }
    bool negative;
    Mag m = toMag(c, &negative);
    for (int pos = end - 1; pos >= 0 && !magIsZero(m); --pos)
        buffer[pos] = static_cast<char>('0' + magDivSmall(m, 10));
    return rcNumIsValid(a);
}

void rcNumFromLong(DecNumber& a, int exponent, int32_t value) {
    int64_t v = value;
    uint64_t magnitude = static_cast<uint64_t>(v < 0 ? -v : v);
    Mag m;
    m.l[0] = static_cast<uint16_t>(magnitude);
    m.l[1] = static_cast<uint16_t>(magnitude >> 16);
    m.n = 2;
    magTrim(m);
    fromMag(a, m, value < 0, 0, exponent);
}

void rcNumFromULong(DecNumber& a, int exponent, uint32_t value) {
    Mag m;
    m.l[0] = static_cast<uint16_t>(value);
    m.l[1] = static_cast<uint16_t>(value >> 16);
    m.n = 2;
    magTrim(m);
    fromMag(a, m, false, 0, exponent);
}

namespace {

// A copy of a at exponent 0 (scaled up, or truncated toward zero); false when that is invalid.
bool atExponentZero(const DecNumber& a, DecNumber& c) {
    if (!rcNumIsValid(a)) return false;
    c = a;
    if (c.exponent > 0)
        rcNumScaleUp(c, c.exponent);
    else if (c.exponent < 0)
        rcNumScaleDown(c, -c.exponent);
    return rcNumIsValid(c) != 0;
}

}  // namespace

int rcNumToLong(const DecNumber& a, int32_t* value) {
    DecNumber c;
    if (!atExponentZero(a, c)) return 0;
    bool negative = isNegative(c);
    if (c.limbCount == 2) {
        *value = negative ? static_cast<int32_t>(c.limbs[0]) - 65536 : c.limbs[0];
        return 1;
    }
    if (c.limbCount == 3 && ((c.limbs[1] & 0x8000) != 0) == negative) {
        *value = static_cast<int32_t>((static_cast<uint32_t>(c.limbs[1]) << 16) | c.limbs[0]);
        return 1;
    }
    return 0;
}

int rcNumToULong(const DecNumber& a, uint32_t* value) {
    if (isNegative(a)) return 0;
    DecNumber c;
    if (!atExponentZero(a, c)) return 0;
    if (c.limbCount == 2) {
        *value = c.limbs[0];
        return 1;
    }
    if (c.limbCount == 3) {
        *value = (static_cast<uint32_t>(c.limbs[1]) << 16) | c.limbs[0];
        return 1;
    }
    return 0;
}

namespace {

// The exact value mantissa x 2^e as a number; the halvings below follow the factors of two
// that scaling by ten brings, so ordinary values come out exactly.
void fromBinary(DecNumber& a, uint64_t mantissa, int e, bool negative) {
    if (mantissa == 0) {
        a = DecNumber{};
        return;
    }
    Mag m;
    for (int i = 0; i < 4; ++i) m.l[i] = static_cast<uint16_t>(mantissa >> (16 * i));
    m.n = 4;
    magTrim(m);
    int shiftOut = 0;
    while (e < 0 && m.l[shiftOut] == 0) {
        ++shiftOut;
        e += 16;
    }
    if (shiftOut) magShiftRight(m, 16 * shiftOut);
    int exponent = 0;
    if (e >= 0) {
        if (magBitLength(m) + e > 16 * (kNumMaxLimbs - 1)) {
            rcNumSetInvalid(a);
            return;
        }
        magShiftLeft(m, e);
    } else {
        // Decimal digits that 0..15 free bits certainly hold.
        static constexpr int kDigitsInBits[16] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4};
        int h = -e;
        while (h > 0 && !magIsZero(m)) {
            int b = magBitLength(m);
            if (b < 239) {
                int free = 239 - b;
                int d = 4 * (free / 16) + kDigitsInBits[free % 16];
                d = std::min({d, h, exponent + 8192});
                magScaleUp(m, d);
                exponent -= d;
                b = magBitLength(m);
            }
            int w = std::min(b, h);
            if (b > 120) w = std::min(w, b - 120);
            if (b < 236 && 236 - b < h) w = std::min(w, b + h - 236);
            magShiftRight(m, w);
            h -= w;
        }
    }
    fromMag(a, m, negative && !magIsZero(m), 0, exponent);
}

}  // namespace

void rcNumFromDouble(DecNumber& a, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int field = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (field == 0x7FF) {
        rcNumSetInvalid(a);
        return;
    }
    bool negative = (bits >> 63) != 0;
    if (field == 0)
        fromBinary(a, fraction, -1074, negative);
    else
        fromBinary(a, fraction | (uint64_t{1} << 52), field - 1075, negative);
}

void rcNumFromFloat(DecNumber& a, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int field = static_cast<int>((bits >> 23) & 0xFF);
    uint32_t fraction = bits & ((1u << 23) - 1);
    if (field == 0xFF) {
        rcNumSetInvalid(a);
        return;
    }
    bool negative = (bits >> 31) != 0;
    if (field == 0)
        fromBinary(a, fraction, -149, negative);
    else
        fromBinary(a, fraction | (1u << 23), field - 150, negative);
}

namespace {

// m x 2^shift (m not zero) rounded to the nearest double, ties to even, subnormals included;
// sticky tells that non-zero bits lie below m (m then has more bits than a double keeps).
double roundToDouble(const Mag& m, int shift, bool sticky) {
    int bl = magBitLength(m);
    int top = bl - 1 + shift;  // binary exponent of the leading bit
    if (top > 1023) return std::numeric_limits<double>::infinity();
    int keep = top < -1022 ? 53 - (-1022 - top) : 53;
    int drop = bl - keep;
    if (drop <= 0) {
        uint64_t x = 0;
        for (int i = m.n - 1; i >= 0; --i) x = (x << 16) | m.l[i];
        return std::ldexp(static_cast<double>(x), shift);
    }
    uint64_t kept = 0;
    for (int bit = bl - 1; bit >= drop; --bit) kept = (kept << 1) | (magBit(m, bit) ? 1 : 0);
    bool guard = magBit(m, drop - 1), rest = sticky;
    for (int bit = drop - 2; bit >= 0 && !rest; --bit) rest = magBit(m, bit);
    if (guard && (rest || (kept & 1))) ++kept;
    return std::ldexp(static_cast<double>(kept), drop + shift);
}

}  // namespace

int rcNumToDouble(const DecNumber& a, double* value) {
    *value = 0.0;
    if (!rcNumIsValid(a)) return 0;
    bool negative;
    Mag m = toMag(a, &negative);
    if (magIsZero(m)) return 1;
    // The exact value rounded once: an integer times a power of ten is formed exactly; a
    // quotient by a power of ten is taken to 55 bits and more, with the remainder as sticky
    // bit. Beyond 10^330 every number overflows, below 10^-400 every number rounds to zero.
    double v;
    if (a.exponent >= 0) {
        if (a.exponent > 330 || !magMulPow10(m, a.exponent))
            v = std::numeric_limits<double>::infinity();
        else
            v = roundToDouble(m, 0, false);
    } else if (a.exponent < -400) {
        v = 0.0;
    } else {
        Mag d;
        d.l[0] = 1;
        d.n = 1;
        magMulPow10(d, -a.exponent);
        int s = std::max(0, magBitLength(d) - magBitLength(m) + 55);
        magShiftLeft(m, s);
        Mag q;
        magDivide(m, d, q);
        v = roundToDouble(q, -s, !magIsZero(m));
    }
    *value = negative ? -v : v;
    return 1;
}

int rcNumToFloat(const DecNumber& a, float* value) {
    double d;
    int ok = rcNumToDouble(a, &d);
    constexpr double kMax = std::numeric_limits<float>::max();
    // Beyond this a double rounds to an infinite float.
    constexpr double kOverflow = 3.4028235677973366e38;
    if (std::isnan(d))
        *value = std::numeric_limits<float>::quiet_NaN();
    else if (std::fabs(d) >= kOverflow)
        *value = d > 0 ? std::numeric_limits<float>::infinity()
                       : -std::numeric_limits<float>::infinity();
    else if (std::fabs(d) > kMax)
        *value = d > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    else
        *value = static_cast<float>(d);
    return ok;
}

void rcNumDivSmall(DecNumber& a, uint16_t divisor, uint16_t* remainder) {
    if (divisor == 0) {
        rcNumSetInvalid(a);
        if (remainder) *remainder = 0;
        return;
    }
    bool negative;
    Mag m = toMag(a, &negative);
    uint32_t rem = magDivSmall(m, divisor);
    if (remainder) *remainder = static_cast<uint16_t>(rem);
    fromMag(a, m, negative && !magIsZero(m), a.status, a.exponent);
}

// ---- Value operations ----

namespace {

template <typename Op>
int valueOp(const void* a, const void* b, void* result, Op op) {
    DecNumber x, y;
    rcNumLoad(a, x);
    rcNumLoad(b, y);
    op(x, y);
    rcNumStore(x, result);
    return rcNumIsValid(x) ? 0 : -1;
}

}  // namespace

int rcNumValueAdd(const void* a, const void* b, void* result) {
    return valueOp(a, b, result, [](DecNumber& x, const DecNumber& y) { rcNumAdd(x, y); });
}

int rcNumValueSubtract(const void* a, const void* b, void* result) {
    return valueOp(a, b, result, [](DecNumber& x, const DecNumber& y) { rcNumSubtract(x, y); });
}

int rcNumValueMultiply(const void* a, const void* b, void* result) {
    return valueOp(a, b, result, [](DecNumber& x, const DecNumber& y) { rcNumMultiply(x, y); });
}

int rcNumValueDivide(const void* a, const void* b, void* result) {
    return valueOp(a, b, result, [](DecNumber& x, const DecNumber& y) { rcNumDivide(x, y, -18); });
}

int rcNumValueCompare(const void* a, const void* b) {
    DecNumber x, y;
    rcNumLoad(a, x);
    rcNumLoad(b, y);
    return rcNumCompare(x, y) - 2;
}

int rcNumNegate(void* a) {
    DecNumber x;
    rcNumLoad(a, x);
    rcNumNegateInPlace(x);
    rcNumStore(x, a);
    return 0;
}

int rcNumValueSetLimit(void* a, int mode) {
    DecNumber x;
    rcNumSetLimit(x, mode == 2 ? 1 : (mode == 3 ? -1 : 0));
    rcNumStore(x, a);
    return 0;
}

int rcNumRoundToScale(void* a, int scale) {
    DecNumber x;
    rcNumLoad(a, x);
    if (scale >= 0 && scale <= 37) {
        rcNumRescale(x, -scale);
        rcNumStore(x, a);
    }
    return rcNumIsValid(x) ? 0 : -1;
}
