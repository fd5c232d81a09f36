// Exact decimal numbers and the exact numeric converters: the arithmetic against a 128-bit
// reference over random operands, the normal form after every operation, the rounding and
// limit cases, exact expansions of doubles, and the converter table through rcCnvConvert
// (also under a comma-decimal locale).
#include "values/decimal.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "values/converter.h"
#include "values/type_table.h"

namespace {

using i128 = __int128;

// The value of a number as a 128-bit integer (its limbs must fit).
i128 valueOf(const DecNumber& a) {
    // Limbs are 16 bits, least significant first, with a sign limb on top. The loop skips that
    // limb and gathers the rest as an unsigned number.
    i128 v = 0;
    for (int i = a.limbCount - 2; i >= 0; --i) v = (v << 16) | a.limbs[i];
    // Two's complement: a sign limb of 0xFFFF weighs minus one at its position. For -5 the limbs
    // are 0xFFFB, 0xFFFF, so v = 65531 - 65536 = -5.
    if (a.limbs[a.limbCount - 1] == 0xFFFF) v -= i128{1} << (16 * (a.limbCount - 1));
    return v;
}

// Normal form: a pure sign limb on top, and the limb below it differing unless only 2.
::testing::AssertionResult isNormal(const DecNumber& a) {
    // This check comes first because the later ones index limbs from limbCount. Two is the
    // minimum: one value limb plus the sign limb, as for zero.
    if (a.limbCount < 2 || a.limbCount > kNumMaxLimbs)
        return ::testing::AssertionFailure() << "limbCount " << a.limbCount;
    uint16_t sign = a.limbs[a.limbCount - 1];
    if (sign != 0 && sign != 0xFFFF) return ::testing::AssertionFailure() << "top limb " << sign;
    // A limb equal to the sign above it adds nothing, so 5 held as 5, 0, 0 fails. With two limbs
    // the rule is waived: -1 is 0xFFFF, 0xFFFF and cannot get shorter.
    if (a.limbCount > 2 && a.limbs[a.limbCount - 2] == sign)
        return ::testing::AssertionFailure() << "redundant sign limb";
    // An invalid number must be status plus zeros, so a failed operation may not leave
    // half-computed limbs or an exponent behind.
    if (a.status && (a.exponent || a.limbCount != 2 || a.limbs[0] || a.limbs[1]))
        return ::testing::AssertionFailure() << "invalid number not in the invalid form";
    return ::testing::AssertionSuccess();
}

// Builds the number through decimal digits, the same entry point that parse uses, so
// valueOf(fromI128(v, e)) == v also checks rcNumFromDigits.
DecNumber fromI128(i128 v, int exponent) {
    bool negative = v < 0;
    // Negating in the unsigned type keeps the most negative 128-bit value defined, where negating
    // the signed one would overflow.
    unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : v;
    std::string digits;
    // The body runs at least once, so zero yields the digit "0" rather than an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m);
    DecNumber a;
    rcNumFromDigits(a, static_cast<int>(digits.size()), exponent, digits.data());
    // The digit string carries no sign, so a negative value is built from its magnitude and
    // negated afterwards.
    if (negative) rcNumNegateInPlace(a);
    return a;
}

// "digits e exponent" with a leading minus, from the number's own digits.
std::string describe(const DecNumber& a) {
    if (!rcNumIsValid(a)) return "invalid";
    char field[128];
    // Asking for the number's own exponent means no digit is shifted out. The field is
    // right-aligned and zero-filled, and 128 positions exceed the 72 to 73 digits that a 240-bit
    // magnitude can have.
    rcNumToDigits(a, 128, a.exponent, field);
    std::string d(field, 128);
    // For zero the search finds nothing and returns npos; the minimum with size - 1 then leaves
    // one "0" instead of erasing the whole string.
    d.erase(0, std::min(d.find_first_not_of('0'), d.size() - 1));
    return (rcNumSignClass(a) == 1 ? "-" : "") + d + "e" + std::to_string(a.exponent);
}

// Takes plain digits with an optional leading minus; a decimal point is not handled here, the
// caller passes the exponent instead. parse("-29", -1) is -2.9.
DecNumber parse(const char* text, int exponent) {
    DecNumber a;
    bool negative = *text == '-';
    if (negative) ++text;
    rcNumFromDigits(a, static_cast<int>(std::strlen(text)), exponent, text);
    if (negative) rcNumNegateInPlace(a);
    return a;
}

// A zero or negative k gives 1. The result fits 128 bits up to k = 38; the largest power asked for
// below is 22.
i128 pow10(int k) {
    i128 p = 1;
    while (k-- > 0) p *= 10;
    return p;
}

// Each round computes every result twice, once with the library and once in 128-bit integers
// brought to a common exponent, and compares the raw integers. Exponents are checked separately
// because valueOf ignores them.
TEST(DecNumberTest, ArithmeticAgreesWithA128BitReference) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937_64 rng(20240515);
    std::uniform_int_distribution<int> expDist(-6, 2);
    auto operand = [&](int bits) {
        // Keeps the top bits of the random word, so the value lies in 0 to 2^bits - 1 and negating
        // it below cannot overflow.
        int64_t v = static_cast<int64_t>(rng() >> (64 - bits));
        switch (rng() % 4) {
            case 0: v = static_cast<int64_t>(rng() % 70000); break;  // one or two limbs
            case 1: v = -v; break;
            default: break;
        }
        return static_cast<i128>(v);
    };
    for (int iter = 0; iter < 4000; ++iter) {
        i128 va = operand(50), vb = operand(50);
        int ea = expDist(rng), eb = expDist(rng);
        DecNumber a = fromI128(va, ea), b = fromI128(vb, eb);
        ASSERT_EQ(valueOf(a), va);
        // Both operands are scaled to the smaller exponent. With ea = 2 and eb = -1, e is -1, so
        // ra = va * 1000 and rb = vb. The factor is at most 10^8, which keeps a 50-bit operand
        // well inside 128 bits.
        int e = std::min(ea, eb);
        i128 ra = va * pow10(ea - e), rb = vb * pow10(eb - e);
        SCOPED_TRACE(describe(a) + " , " + describe(b));

        DecNumber s = a;
        rcNumAdd(s, b);
        ASSERT_TRUE(isNormal(s));
        // The sum must sit at the smaller of the two exponents; otherwise comparing its raw
        // integer with ra + rb would be meaningless.
        EXPECT_EQ(s.exponent, e);
        EXPECT_TRUE(valueOf(s) == ra + rb);

        DecNumber d = a;
        rcNumSubtract(d, b);
        ASSERT_TRUE(isNormal(d));
        EXPECT_TRUE(valueOf(d) == ra - rb);

        DecNumber p = a;
        rcNumMultiply(p, b);
        ASSERT_TRUE(isNormal(p));
        // Exponents add and the integers multiply, at most about 2^100 here, so the reference
        // product cannot overflow.
        EXPECT_EQ(p.exponent, ea + eb);
        EXPECT_TRUE(valueOf(p) == va * vb);

        // rcNumCompare answers 1 for less, 2 for equal and 3 for greater, not the usual sign
        // convention.
        int expected = ra < rb ? 1 : (ra == rb ? 2 : 3);
        EXPECT_EQ(rcNumCompare(a, b), expected);
        EXPECT_EQ(rcNumCompare(a, a), 2);

        DecNumber n = a;
        rcNumNegateInPlace(n);
        ASSERT_TRUE(isNormal(n));
        EXPECT_TRUE(valueOf(n) == -va);

        // Division to 18 fraction digits, truncated, on operands that keep the scaled
        // dividend inside 128 bits.
        i128 da = va >> 20, db = vb >> 20;
        // Exponents are clamped to -4..0, so the scaling power below lies between 14 and 22. With
        // a dividend of about 30 bits the product stays near 10^31, inside the 128-bit range.
        int dea = ea < -4 ? -4 : ea, deb = eb < -4 ? -4 : eb;
        if (dea > 0) dea = 0;
        if (deb > 0) deb = 0;
        DecNumber q = fromI128(da, dea), qb = fromI128(db, deb);
        int ok = rcNumDivide(q, qb, -18);
        ASSERT_TRUE(isNormal(q));
        // This branch is reached often: an operand from the small case is below 70000, which is
        // less than 2^20, so the shift above turns it into zero.
        if (db == 0) {
            EXPECT_EQ(ok, 0);
            EXPECT_FALSE(rcNumIsValid(q));
        } else {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(q.exponent, -18);
            // The quotient counts units of 10^-18, so the dividend is scaled by 10^(dea - deb +
            // 18) before dividing. Integer division in C++ truncates toward zero, which is the
            // rule expected of rcNumDivide for both signs.
            EXPECT_TRUE(valueOf(q) == da * pow10(dea - deb + 18) / db);
        }

        // Rounding half away from zero to fewer digits.
        int target = ea + static_cast<int>(rng() % 6) + 1;
        DecNumber r = a;
        // The target is one to six places above the current exponent, so this rescale drops digits
        // in every round.
        rcNumRescale(r, target);
        ASSERT_TRUE(isNormal(r));
        i128 unit = pow10(target - ea);
        // Rounding works on the magnitude and restores the sign later, which makes halves go away
        // from zero on both sides. For 125 and a unit of 10: (125 + 5) / 10 = 13.
        i128 mag = (va < 0 ? -va : va), rounded = (mag + unit / 2) / unit;
        EXPECT_TRUE(valueOf(r) == (va < 0 ? -rounded : rounded));

        int32_t l;
        // The integer conversion drops the fraction toward zero. The range test applies to this
        // whole part, so a value slightly past a limit only by its fraction still fits.
        i128 whole = ea >= 0 ? va * pow10(ea) : va / pow10(-ea);
        bool fits = whole >= INT32_MIN && whole <= INT32_MAX;
        EXPECT_EQ(rcNumToLong(a, &l), fits ? 1 : 0);
        if (fits) {
            EXPECT_TRUE(l == whole);
        }
    }
}

TEST(DecNumberTest, EdgeCases) {
    // Numbers have two forms here: the working DecNumber and a 38-byte stored value. The
    // rcNumValue functions work on stored bytes and return 0 for success and -1 for failure;
    // rcNumStore and rcNumLoad move between the two.
    uint8_t a[38], b[38], r[38];
    DecNumber x;
    auto value = [](const uint8_t* bytes) {
        DecNumber n;
        rcNumLoad(bytes, n);
        return describe(n);
    };
    // 1 / 3 and 2 / 3: eighteen digits, truncated.
    rcNumStore(parse("1", 0), a);
    rcNumStore(parse("3", 0), b);
    EXPECT_EQ(rcNumValueDivide(a, b, r), 0);
    EXPECT_EQ(value(r), "333333333333333333e-18");
    rcNumStore(parse("2", 0), a);
    EXPECT_EQ(rcNumValueDivide(a, b, r), 0);
    EXPECT_EQ(value(r), "666666666666666666e-18");
    // A natural exponent below -18 is kept.
    rcNumStore(parse("1", -20), a);
    // Dividing 1e-20 by 1 has the natural exponent -20 - 0 = -20. Forcing it to -18 would truncate
    // the quotient to zero.
    rcNumStore(parse("1", 0), b);
    EXPECT_EQ(rcNumValueDivide(a, b, r), 0);
    EXPECT_EQ(value(r), "1e-20");
    // Division by zero.
    rcNumStore(parse("0", 0), b);
    EXPECT_EQ(rcNumValueDivide(a, b, r), -1);

    // Rounding: 1.25 -> 1.3, -1.25 -> -1.3, 1.24 -> 1.2.
    for (auto [in, out] : {std::pair{"125", "13e-1"}, {"-125", "-13e-1"}, {"124", "12e-1"}}) {
        rcNumStore(parse(in, -2), a);
        // The scale counts fraction digits, so scale 1 means exponent -1: 125e-2 becomes 13e-1.
        // The stored bytes are changed in place.
        EXPECT_EQ(rcNumRoundToScale(a, 1), 0);
        EXPECT_EQ(value(a), out) << in;
    }
    // Scales outside 0..37 leave the value.
    rcNumStore(parse("125", -2), a);
    rcNumRoundToScale(a, 40);
    EXPECT_EQ(value(a), "125e-2");

    // 0.5 + 1 = 1.5 at exponent -1.
    rcNumStore(parse("5", -1), a);
    rcNumStore(parse("1", 0), b);
    EXPECT_EQ(rcNumValueAdd(a, b, r), 0);
    EXPECT_EQ(value(r), "15e-1");
    // The result may be one of the operands.
    EXPECT_EQ(rcNumValueSubtract(a, b, a), 0);
    EXPECT_EQ(value(a), "-5e-1");

    // A product at exponent 8192 is invalid.
    rcNumStore(parse("2", 4096), a);
    rcNumStore(parse("3", 4096), b);
    EXPECT_EQ(rcNumValueMultiply(a, b, r), -1);
    // Even after a failure the destination must load as a well-formed number.
    rcNumLoad(r, x);
    EXPECT_TRUE(isNormal(x));

    // Integers: -2.9 -> -2; 2^31 does not fit; -2^31 does.
    int32_t l = 0;
    EXPECT_EQ(rcNumToLong(parse("-29", -1), &l), 1);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(rcNumToLong(parse("2147483648", 0), &l), 0);
    // The negative range reaches one further than the positive one, so a check on the magnitude
    // alone would wrongly refuse this value.
    EXPECT_EQ(rcNumToLong(parse("-2147483648", 0), &l), 1);
    EXPECT_EQ(l, INT32_MIN);
    uint32_t u = 0;
    EXPECT_EQ(rcNumToULong(parse("4294967295", 0), &u), 1);
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(rcNumToULong(parse("-1", 0), &u), 0);
    // A positive exponent multiplies: 12e3 is 12000.
    EXPECT_EQ(rcNumToLong(parse("12", 3), &l), 1);
    EXPECT_EQ(l, 12000);

    // 1.0 equals 1; the mode-3 limit ranks below -5; mode 2 above everything normal.
    EXPECT_EQ(rcNumCompare(parse("10", -1), parse("1", 0)), 2);
    rcNumValueSetLimit(a, 3);
    rcNumLoad(a, x);
    EXPECT_EQ(rcNumCompare(x, parse("-5", 0)), 1);
    rcNumValueSetLimit(b, 2);
    rcNumStore(parse("999999999999999999999999999999", 0), r);
    // The comparison on stored values answers 1 for greater and -1 for less, unlike rcNumCompare,
    // where 1 means less. Swapping the two functions would silently invert a result.
    EXPECT_EQ(rcNumValueCompare(b, r), 1);
    EXPECT_EQ(rcNumValueCompare(r, b), -1);
    // Past the largest value the sum is invalid; the largest negative value negates to one
    // that does not fit.
    rcNumStore(parse("1", 0), r);
    EXPECT_EQ(rcNumValueAdd(b, r, r), -1);
    // Builds the most negative value in steps: take the largest positive one, negate it, then
    // subtract one more. With B = 2^16 that goes from B^15 - 1 to -(B^15 - 1) to -B^15.
    rcNumSetLimit(x, 1);
    rcNumNegateInPlace(x);
    EXPECT_TRUE(isNormal(x));
    EXPECT_EQ(rcNumSignClass(x), 1);
    DecNumber minus1;
    rcNumFromLong(minus1, 0, -1);
    rcNumAdd(x, minus1);
    EXPECT_TRUE(isNormal(x));
    EXPECT_EQ(x.limbCount, 16);  // -B^15, the most negative value
    // B^15 would need a sixteenth value limb plus a sign limb, 17 in total, so negating has to
    // give an invalid number instead of wrapping.
    rcNumNegateInPlace(x);
    EXPECT_FALSE(rcNumIsValid(x));

    // Digit strings: 72 digits fit, 73 nines do not; leading zeros are skipped.
    std::string nines(72, '9');
    // Fifteen value limbs hold magnitudes below 2^240, about 1.77e72. The largest 72-digit number
    // is just under 1e72 and fits; 73 nines are almost 1e73.
    DecNumber big = parse(nines.c_str(), 0);
    EXPECT_TRUE(rcNumIsValid(big));
    EXPECT_EQ(describe(big), nines + "e0");
    nines += '9';
    EXPECT_FALSE(rcNumIsValid(parse(nines.c_str(), 0)));
    // Leading zeros go, but trailing zeros stay: the result is 120e-1, not 12e0.
    EXPECT_EQ(describe(parse("000120", -1)), "120e-1");
    EXPECT_FALSE(rcNumIsValid(parse("1", 8192)));
    EXPECT_FALSE(rcNumIsValid(parse("1", -8192)));

    // Digits at another exponent: zero-filled low positions, or truncated.
    char field[6];
    // The arguments are the field width and the exponent of the last position. -123.4 at exponent
    // -3 is 123400 thousandths. The sign is not written and there is no terminator, hence the
    // explicit length below.
    rcNumToDigits(parse("-1234", -1), 6, -3, field);
    EXPECT_EQ(std::string(field, 6), "123400");
    rcNumToDigits(parse("1234", -1), 6, 0, field);
    EXPECT_EQ(std::string(field, 6), "000123");
    // A field that is too narrow keeps the low digits and drops the high ones without reporting
    // it, so the caller must size the field.
    rcNumToDigits(parse("1234567", 0), 4, 0, field);
    EXPECT_EQ(std::string(field, 4), "4567");

    // Adding numbers too far apart for 16 limbs keeps the larger one's digits and drops the
    // part of the smaller one below them.
    DecNumber far = parse(std::string(60, '7').c_str(), 0);
    // Aligning both exactly at exponent -40 would take 100 digits. The result stops at exponent
    // -4, so 1e-40 vanishes and the sum still compares equal to the original.
    rcNumAdd(far, parse("1", -40));
    EXPECT_TRUE(rcNumIsValid(far));
    EXPECT_TRUE(isNormal(far));
    EXPECT_EQ(far.exponent, -4);
    EXPECT_EQ(rcNumCompare(far, parse(std::string(60, '7').c_str(), 0)), 2);

    // A wide product is cut to fit rather than failing.
    DecNumber wide = parse(std::string(40, '3').c_str(), -20);
    // Two 40-digit integers multiply to about 1.1e79, beyond 2^240, so low digits are dropped and
    // the exponent raised. The value is (3.33e19)^2 = 1.11e39, checked by ratio because the tail
    // is lost.
    rcNumMultiply(wide, parse(std::string(40, '3').c_str(), -20));
    EXPECT_TRUE(rcNumIsValid(wide));
    double w;
    rcNumToDouble(wide, &w);
    EXPECT_NEAR(w / 1.1111111111111111e39, 1.0, 1e-12);

    // Stored bytes with a limb count out of range load as invalid.
    std::memset(a, 0, sizeof a);
    // Byte 4 belongs to the limb count. Loading must reject 40 before anything uses it as an index
    // into the limbs.
    a[4] = 40;
    rcNumLoad(a, x);
    EXPECT_FALSE(rcNumIsValid(x));
}

// The exact decimal expansion of a finite double, as digits and an exponent.
std::pair<std::string, int> exactExpansion(double d) {
    int e2;
    // frexp gives a fraction in [0.5, 1) for nonzero input. Scaled by 2^53 it is an exact integer,
    // so after the adjustment |d| = m * 2^e2 with nothing rounded.
    double frac = std::frexp(std::fabs(d), &e2);
    auto m = static_cast<uint64_t>(std::ldexp(frac, 53));
    e2 -= 53;
    std::vector<int> digits;  // least significant first
    for (uint64_t t = m; t; t /= 10) digits.push_back(static_cast<int>(t % 10));
    // Schoolbook multiplication of the whole digit string by a small factor, lowest digit first.
    // What is left of the carry becomes new high digits.
    auto times = [&digits](int k) {
        int carry = 0;
        for (int& x : digits) {
            int t = x * k + carry;
            x = t % 10;
            carry = t / 10;
        }
        for (; carry; carry /= 10) digits.push_back(carry % 10);
    };
    int exponent = 0;
    for (int i = 0; i < e2; ++i) times(2);
    // A negative power of two becomes decimal through 2^-n = 5^n * 10^-n: multiply by 5 n times
    // and set the exponent to -n. For 1.5, e2 is -52, and after the zeros are stripped below the
    // result is "15" with exponent -1.
    for (int i = 0; i < -e2; ++i) times(5);
    if (e2 < 0) exponent = e2;
    std::string s;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) s += static_cast<char>('0' + *it);
    // Trailing zeros are moved into the exponent so that equal values give equal pairs.
    while (s.size() > 1 && s.back() == '0') {
        s.pop_back();
        ++exponent;
    }
    return {(d < 0 ? "-" : "") + s, exponent};
}

// Brings a number to the same shape as exactExpansion, sign included, since the library may keep
// trailing zeros that the reference has stripped.
std::pair<std::string, int> stripped(const DecNumber& a) {
    std::string d = describe(a);
    std::string digits = d.substr(0, d.find('e'));
    int exponent = a.exponent;
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    return {digits, exponent};
}

// Checks three things in turn: the literal digits for a few values, the exact expansion against
// exactExpansion, and a round trip through rcNumToDouble for values whose expansion is too long to
// keep whole.
TEST(DecNumberTest, FromDoubleIsTheExactBinaryValue) {
    DecNumber a;
    rcNumFromDouble(a, 1.5);
    // The result is not reduced: 1.5 keeps its trailing zeros, and they show up again as "1.5000"
    // when such a number is converted to text.
    EXPECT_EQ(describe(a), "15000e-4");
    rcNumFromDouble(a, 3.0);
    EXPECT_EQ(describe(a), "3000e-3");
    rcNumFromDouble(a, 0.1);
    // The double nearest 0.1 has 55 fraction digits; the 13 zeros appended below bring the
    // exponent to -68.
    EXPECT_EQ(a.exponent, -68);
    EXPECT_EQ(describe(a), "1000000000000000055511151231257827021181583404541015625" +
                               std::string(13, '0') + "e-68");
    rcNumFromDouble(a, 0.0);
    EXPECT_EQ(describe(a), "0e0");
    for (double inf :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        // 1e300 is finite but far above the 2^240 limit, so it is refused in the same way as
        // infinity and NaN.
        rcNumFromDouble(a, inf);
        EXPECT_FALSE(rcNumIsValid(a)) << inf;
    }
    // Ordinary values: the halvings always find their factors of two, so the result is the
    // exact expansion (at most 42 halvings, or a value with no fraction bits at all).
    std::mt19937_64 rng(7);
    std::vector<double> exact = {0.1,  -7.25,   123.456, std::ldexp(1.0, -30), 1e20,
                                 1e70, 65536.0, 0.375,   4294967296.5};
    for (int i = 0; i < 300; ++i) {
        // e runs from 11 to 100, and the integer below is forced odd, so the value has exactly 53
        // - e fraction bits when e is below 53: at most 42.
        int e = static_cast<int>(rng() % 90) + 11;
        exact.push_back(std::ldexp(static_cast<double>(rng() >> 11 | 1), e - 53) *
                        (rng() % 2 ? 1 : -1));
    }
    for (double d : exact) {
        rcNumFromDouble(a, d);
        ASSERT_TRUE(rcNumIsValid(a)) << d;
        ASSERT_TRUE(isNormal(a));
        EXPECT_EQ(stripped(a), exactExpansion(d)) << std::hexfloat << d;
    }
    // Any double that fits 240 bits comes back as itself: tiny ones keep at least 120
    // significant bits, and the way back rounds once.
    std::vector<double> any = {
        1e-5, -2.5e-9, 1e-15, 1.0 / 3, 6.02214076e23, 1e-300, 2.2250738585072014e-308, 5e-324};
    for (int i = 0; i < 300; ++i) {
        // The scale runs from 2^-1100 to 2^199 on integers of up to 53 bits, which covers
        // subnormal values at one end and values past 2^240 at the other.
        int e = static_cast<int>(rng() % 1300) - 1100;
        any.push_back(std::ldexp(static_cast<double>(rng() >> 11), e) * (rng() % 2 ? 1 : -1));
    }
    for (double d : any) {
        rcNumFromDouble(a, d);
        if (std::fabs(d) >= std::ldexp(1.0, 240)) {
            EXPECT_FALSE(rcNumIsValid(a)) << d;
            continue;
        }
        ASSERT_TRUE(rcNumIsValid(a)) << d;
        ASSERT_TRUE(isNormal(a));
        double back;
        rcNumToDouble(a, &back);
        // The comparison is exact on purpose: a tolerance would hide a second rounding on the way
        // back.
        EXPECT_EQ(back, d) << std::hexfloat << d;
    }
    // Floats the same way; the float 0.1 is not the double 0.1.
    float f = 0.1f;
    rcNumFromFloat(a, f);
    // Widening a float to double loses nothing, so the double expansion is that of the float
    // itself.
    EXPECT_EQ(stripped(a), exactExpansion(static_cast<double>(f)));
    rcNumFromFloat(a, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(rcNumIsValid(a));
}

// Covers ties, overflow, underflow and the ends of the double range, where rounding in several
// steps would show a wrong last bit.
TEST(DecNumberTest, ToDoubleRoundsOnceToNearestEven) {
    double d;
    // 2^53 + 1 lies half way between two doubles: ties go to the even one.
    rcNumToDouble(parse("9007199254740993", 0), &d);
    EXPECT_EQ(d, 9007199254740992.0);
    rcNumToDouble(parse("9007199254740995", 0), &d);
    // This tie lies between ...994 and ...996 and goes up, while the one before went down, so
    // neither truncating nor rounding halves up passes both.
    EXPECT_EQ(d, 9007199254740996.0);
    rcNumToDouble(parse("-15", -1), &d);
    EXPECT_EQ(d, -1.5);
    rcNumToDouble(parse("1", 400), &d);
    // The bare conversion reports overflow as infinity; rcCnvConvert turns the same value into
    // message 5116.
    EXPECT_TRUE(std::isinf(d));
    // The exact value is rounded once, so the long expansion of 0.1 comes back as 0.1.
    rcNumToDouble(parse("1000000000000000055511151231257827021181583404541015625", -55), &d);
    EXPECT_EQ(d, 0.1);
    rcNumToDouble(parse("1", -400), &d);
    EXPECT_EQ(d, 0.0);
    rcNumToDouble(parse("5", -324), &d);
    EXPECT_EQ(d, 5e-324);
    rcNumToDouble(parse("17976931348623157", 292), &d);
    EXPECT_EQ(d, std::numeric_limits<double>::max());
    float f;
    rcNumToFloat(parse("1", 39), &f);
    EXPECT_TRUE(std::isinf(f));
    rcNumToFloat(parse("1", -1), &f);
    EXPECT_EQ(f, 0.1f);
}

TEST(NumParseTest, ReadsTheExactNumberTexts) {
    // The counts cover significant digits only: "  -0012.3400 " has 2 before the point and 2 after
    // it. A missing mantissa is accepted in "E5", "." and "-", but an empty text is not.
    const struct {
        const char* text;
        int ok, intCount, fracCount, exponent, negative;
    } cases[] = {
        {"123.456", 1, 3, 3, 0, 0}, {"  -0012.3400 ", 1, 2, 2, 0, 1},
        {"100", 1, 3, 0, 0, 0},     {"E5", 1, 0, 0, 5, 0},
        {"1.5e-3", 1, 1, 1, -3, 0}, {".", 1, 0, 0, 0, 0},
        {"-", 1, 0, 0, 0, 1},       {"", 0, 0, 0, 0, 0},
        {"12x", 0, 0, 0, 0, 0},     {"1 2", 0, 0, 0, 0, 0},
        {"1E5E", 0, 0, 0, 0, 0},    {"1.2.3", 0, 0, 0, 0, 0},
        {"1,5", 0, 0, 0, 0, 0},     {"+7", 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        NumParseResult r;
        ASSERT_EQ(rcNumParse(c.text, &r), c.ok) << c.text;
        // For a refused text the fields of r are not looked at, so nothing here depends on what a
        // failed parse leaves in them.
        if (!c.ok) continue;
        EXPECT_EQ(r.intCount, c.intCount) << c.text;
        EXPECT_EQ(r.fracCount, c.fracCount) << c.text;
        EXPECT_EQ(r.exponent, c.exponent) << c.text;
        EXPECT_EQ(r.negative, c.negative) << c.text;
    }
}

// ---- The exact family through rcCnvConvert ----

class ExactConverterTest : public ::testing::Test {
protected:
    // rcCnvInit has to succeed before any rcCnvConvert call; it runs once for the suite and is
    // paired with rcCnvTerm after the last test.
    static void SetUpTestSuite() { ASSERT_EQ(rcCnvInit(), 0); }
    static void TearDownTestSuite() { rcCnvTerm(); }
};

std::string numberText(const uint8_t* bytes) {
    DecNumber n;
    rcNumLoad(bytes, n);
    return describe(n);
}

// One text with the precision and scale asked for. The messages seen here are 5100 for success,
// 5102 for lost fraction digits, 5116 for out of range and 5117 for text that is not a number. A
// null number means the output is not checked.
struct CharToNumericCase {
    const char* text;
    int16_t precision, scale;
    uint16_t message;
    const char* number;
};

// Surplus fraction digits are cut, not rounded: 123.456 at scale 2 gives 12345e-2. Surplus integer
// digits are an error: 1E5 needs six places and has three.
constexpr CharToNumericCase kCharToNumeric[] = {
    {"123.456", 10, 2, 5102, "12345e-2"},
    {"123.456", 10, 3, 5100, "123456e-3"},
    {"-0.50", 10, 4, 5100, "-5e-1"},
    {"1E5", 3, 0, 5116, nullptr},
    {"12345", 4, 0, 5116, nullptr},
    {"12x", 10, 2, 5117, nullptr},
    {"1E2", 5, 0, 5100, "1e2"},
    {"  42  ", 5, 0, 5100, "42e0"},
    {"", 5, 0, 5117, nullptr},
};

// Kept apart from its test so that the locale test can run the same table again; its checks are
// non-fatal, so the caller continues afterwards.
void runCharToNumeric() {
    for (const auto& c : kCharToNumeric) {
        uint8_t out[40] = {};
        int32_t len = -1;
        uint16_t m = rcCnvConvert(c.text, SQL_CHAR, SQL_NTS, kCnvModeExpression, out,
                                  kEngineNumeric, 40, c.precision, c.scale, &len);
        EXPECT_EQ(m, c.message) << c.text;
        if (c.number) {
            // The length reported is the 38 bytes of a stored number, not the 40 bytes offered.
            EXPECT_EQ(len, 38) << c.text;
            EXPECT_EQ(numberText(out), c.number) << c.text;
        }
    }
}

TEST_F(ExactConverterTest, CharToNumeric) {
    runCharToNumeric();
    uint8_t out[40];
    // The precision of 300 would admit 257 digits, so the refusal comes from the length of the
    // text itself.
    std::string longText(257, '1');
    EXPECT_EQ(rcCnvConvert(longText.c_str(), SQL_CHAR, SQL_NTS, kCnvModeExpression, out,
                           kEngineNumeric, 40, 300, 0, nullptr),
              5117);
    // A destination too small for a number.
    EXPECT_EQ(rcCnvConvert("1", SQL_CHAR, SQL_NTS, kCnvModeExpression, out, kEngineNumeric, 37, 10,
                           0, nullptr),
              5116);
    // An explicit length that cuts the text.
    EXPECT_EQ(rcCnvConvert("12345", SQL_CHAR, 3, kCnvModeExpression, out, kEngineNumeric, 40, 10, 0,
                           nullptr),
              5100);
    EXPECT_EQ(numberText(out), "123e0");
}

// The buffer size includes the terminator: "123" needs 4 bytes, and 3 give 5116.
struct NumericToCharCase {
    const char* digits;
    int exponent;
    int32_t buffer;
    uint16_t message;
    const char* text;
};

// A fraction may be cut but an integer part may not. 1234.5 into 5 bytes gives "1234" with 5102,
// dropping the point too; into 4 bytes it fails with 5116. Values below one have no zero before
// the point.
constexpr NumericToCharCase kNumericToChar[] = {
    {"5", -1, 20, 5100, ".5"},         {"-5", -2, 20, 5100, "-.05"},
    {"12345", -1, 4, 5116, nullptr},   {"12345", -1, 5, 5102, "1234"},
    {"12345", -3, 5, 5102, "12.3"},    {"12345", -3, 7, 5100, "12.345"},
    {"123", 0, 4, 5100, "123"},        {"123", 0, 3, 5116, nullptr},
    {"12", 2, 10, 5100, "1200"},       {"0", -3, 2, 5100, "0"},
    {"0", 0, 1, 5116, nullptr},        {"-7", 0, 3, 5100, "-7"},
    {"15000", -4, 20, 5100, "1.5000"},
};

void runNumericToChar() {
    for (const auto& c : kNumericToChar) {
        uint8_t number[38];
        rcNumStore(parse(c.digits, c.exponent), number);
        char out[32];
        // The filler makes a write visible: on a range failure the first byte must still be 'x'.
        std::memset(out, 'x', sizeof out);
        int32_t len = -1;
        uint16_t m = rcCnvConvert(number, kEngineNumeric, 38, kCnvModeExpression, out, SQL_C_CHAR,
                                  c.buffer, 0, 0, &len);
        EXPECT_EQ(m, c.message) << c.digits << "e" << c.exponent << " into " << c.buffer;
        if (c.text) {
            EXPECT_STREQ(out, c.text) << c.digits << "e" << c.exponent;
            EXPECT_EQ(len, static_cast<int32_t>(std::strlen(c.text)));
        } else {
            EXPECT_EQ(out[0], 'x') << "nothing is written on a range failure";
        }
    }
}

TEST_F(ExactConverterTest, NumericToChar) { runNumericToChar(); }

TEST_F(ExactConverterTest, NumericToNumbers) {
    // Dropping the fraction on the way to an integer is plain success: 2.9 gives 2 with 5100,
    // where text output would report 5102. SQL_C_BIT accepts 1 but refuses 2.
    const struct {
        const char* digits;
        int exponent;
        int16_t target;
        uint16_t message;
        int64_t value;  // integers; doubles compare below
    } cases[] = {
        {"29", -1, SQL_C_SLONG, 5100, 2},
        {"-29", -1, SQL_C_LONG, 5100, -2},
        {"300", 0, SQL_C_STINYINT, 5116, 0},
        {"127", 0, SQL_C_TINYINT, 5100, 127},
        {"-1", 0, SQL_C_ULONG, 5116, 0},
        {"255", 0, SQL_C_UTINYINT, 5100, 255},
        {"256", 0, SQL_C_UTINYINT, 5116, 0},
        {"-32768", 0, SQL_C_SHORT, 5100, -32768},
        {"32768", 0, SQL_C_SSHORT, 5116, 0},
        {"65535", 0, SQL_C_USHORT, 5100, 65535},
        {"1", 0, SQL_C_BIT, 5100, 1},
        {"2", 0, SQL_C_BIT, 5116, 0},
        {"4294967295", 0, SQL_C_ULONG, 5100, 4294967295},
        {"2147483648", 0, SQL_C_SLONG, 5116, 0},
    };
    for (const auto& c : cases) {
        uint8_t number[38];
        rcNumStore(parse(c.digits, c.exponent), number);
        uint8_t out[8] = {};
        int32_t len = 0;
        uint16_t m = rcCnvConvert(number, kEngineNumeric, 38, kCnvModeExpression, out, c.target, 8,
                                  0, 0, &len);
        ASSERT_EQ(m, c.message) << c.digits << " to " << c.target;
        if (m != 5100) continue;
        int64_t v = 0;
        // The result is read back at the width and signedness of its target type; reading more
        // bytes would mix in parts of the buffer that do not belong to it.
        switch (c.target) {
            case SQL_C_SLONG:
            case SQL_C_LONG: v = *reinterpret_cast<int32_t*>(out); break;
            case SQL_C_ULONG: v = *reinterpret_cast<uint32_t*>(out); break;
            case SQL_C_SHORT:
            case SQL_C_SSHORT: v = *reinterpret_cast<int16_t*>(out); break;
            case SQL_C_USHORT: v = *reinterpret_cast<uint16_t*>(out); break;
            case SQL_C_TINYINT:
            case SQL_C_STINYINT: v = static_cast<int8_t>(out[0]); break;
            default: v = out[0]; break;
        }
        EXPECT_EQ(v, c.value) << c.digits << " to " << c.target;
    }
    uint8_t number[38];
    double d = 0;
    rcNumStore(parse("-125", -2), number);
    EXPECT_EQ(rcCnvConvert(number, kEngineNumeric, 38, kCnvModeExpression, &d, SQL_C_DOUBLE, 8, 0,
                           0, nullptr),
              5100);
    EXPECT_EQ(d, -1.25);
    float f = 0;
    EXPECT_EQ(rcCnvConvert(number, kEngineNumeric, 38, kCnvModeExpression, &f, SQL_C_FLOAT, 4, 0, 0,
                           nullptr),
              5100);
    EXPECT_EQ(f, -1.25f);
    // Too large for REAL or DOUBLE: out of range, not infinity.
    rcNumStore(parse("1", 39), number);
    EXPECT_EQ(rcCnvConvert(number, kEngineNumeric, 38, kCnvModeExpression, &f, SQL_C_FLOAT, 4, 0, 0,
                           nullptr),
              5116);
    rcNumStore(parse("1", 400), number);
    EXPECT_EQ(rcCnvConvert(number, kEngineNumeric, 38, kCnvModeExpression, &d, SQL_C_DOUBLE, 8, 0,
                           0, nullptr),
              5116);
    // An invalid number converts to nothing.
    DecNumber bad;
    // The invalid state has to survive storing, so that the converter can recognise it in the
    // bytes and refuse it.
    rcNumSetInvalid(bad);
    rcNumStore(bad, number);
    char text[16];
    EXPECT_EQ(rcCnvConvert(number, kEngineNumeric, 38, kCnvModeExpression, text, SQL_C_CHAR, 16, 0,
                           0, nullptr),
              5116);
}

// Feeds doubles and integers into the exact type. The precision of 10 and scale of 2 passed with
// the doubles do not shorten them: 0.1 keeps its full binary expansion.
TEST_F(ExactConverterTest, NumbersToNumeric) {
    uint8_t out[38];
    int32_t len = 0;
    double d = 0.1;
    ASSERT_EQ(
        rcCnvConvert(&d, SQL_C_DOUBLE, 8, kCnvModeExpression, out, kEngineNumeric, 38, 10, 2, &len),
        5100);
    EXPECT_EQ(len, 38);
    char text[100];
    ASSERT_EQ(rcCnvConvert(out, kEngineNumeric, 38, kCnvModeExpression, text, SQL_C_CHAR, 100, 0, 0,
                           nullptr),
              5100);
    EXPECT_EQ(std::string(text),
              ".1000000000000000055511151231257827021181583404541015625" + std::string(13, '0'));
    d = 1.5;
    rcCnvConvert(&d, SQL_C_DOUBLE, 8, kCnvModeExpression, out, kEngineNumeric, 38, 10, 2, &len);
    rcCnvConvert(out, kEngineNumeric, 38, kCnvModeExpression, text, SQL_C_CHAR, 100, 0, 0, nullptr);
    EXPECT_STREQ(text, "1.5000");
    d = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rcCnvConvert(&d, SQL_C_DOUBLE, 8, kCnvModeExpression, out, kEngineNumeric, 38, 10, 2,
                           nullptr),
              5116);

    // Covers the extremes of several widths. A bit source is normalised: the stored 3 comes out as
    // 1, since nonzero counts as true.
    const struct {
        int16_t type;
        int64_t value;
        const char* number;
    } ints[] = {
        {SQL_C_SLONG, -2147483648LL, "-2147483648e0"},
        {SQL_C_ULONG, 4294967295LL, "4294967295e0"},
        {SQL_C_SSHORT, -5, "-5e0"},
        {SQL_C_USHORT, 65535, "65535e0"},
        {SQL_C_STINYINT, -128, "-128e0"},
        {SQL_C_UTINYINT, 200, "200e0"},
        {SQL_C_BIT, 3, "1e0"},
    };
    for (const auto& c : ints) {
        uint8_t in[8] = {};
        // The value is written in the native width of its type, as a caller's variable would hold
        // it. The source length passed below is 0, so the type alone must determine the size.
        switch (c.type) {
            case SQL_C_SLONG:
                *reinterpret_cast<int32_t*>(in) = static_cast<int32_t>(c.value);
                break;
            case SQL_C_ULONG:
                *reinterpret_cast<uint32_t*>(in) = static_cast<uint32_t>(c.value);
                break;
            case SQL_C_SSHORT:
                *reinterpret_cast<int16_t*>(in) = static_cast<int16_t>(c.value);
                break;
            case SQL_C_USHORT:
                *reinterpret_cast<uint16_t*>(in) = static_cast<uint16_t>(c.value);
                break;
            default: in[0] = static_cast<uint8_t>(c.value); break;
        }
        ASSERT_EQ(
            rcCnvConvert(in, c.type, 0, kCnvModeExpression, out, kEngineNumeric, 38, 0, 0, nullptr),
            5100)
            << c.type;
        EXPECT_EQ(numberText(out), c.number) << c.type;
    }

    // 32021 to itself copies the value whatever precision and scale are asked.
    uint8_t in[38], copy[38];
    rcNumStore(parse("123456789", -4), in);
    EXPECT_EQ(rcCnvConvert(in, kEngineNumeric, 38, kCnvModeExpression, copy, kEngineNumeric, 38, 2,
                           0, nullptr),
              5100);
    // A byte comparison, stricter than comparing values: 12345.6789 would fit neither precision 2
    // nor scale 0, yet it must pass unchanged.
    EXPECT_EQ(std::memcmp(in, copy, 38), 0);
    // No conversion with numeric text, binary or dates.
    EXPECT_EQ(rcCnvConvert(in, kEngineNumeric, 38, kCnvModeExpression, text, SQL_DECIMAL, 100, 0, 0,
                           nullptr),
              5105);
    EXPECT_EQ(rcCnvConvert(in, kEngineNumeric, 38, kCnvModeExpression, text, SQL_C_DATE, 100, 0, 0,
                           nullptr),
              5105);
}

TEST_F(ExactConverterTest, CommaDecimalLocaleChangesNothing) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    std::string saved = previous ? previous : "C";
    // The same locale has different names on different systems; the first one accepted stays in
    // force. If none is, the locale is unchanged and the skip needs no restoring.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8") &&
        !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    runCharToNumeric();
    runNumericToChar();
    uint8_t out[38];
    // Even where the locale writes 1,5 for one and a half, the comma is not a decimal point to the
    // converter.
    EXPECT_EQ(rcCnvConvert("1,5", SQL_CHAR, SQL_NTS, kCnvModeExpression, out, kEngineNumeric, 38,
                           10, 2, nullptr),
              5117);
    // The locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
