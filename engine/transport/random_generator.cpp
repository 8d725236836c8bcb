#include "transport/random_generator.h"

#include <cstddef>

namespace corvane {

void RandomGenerator::seed() {
    std::int32_t a[56] = {};
    a[1] = 3783;  // the fixed seed
    for (int i = 2; i <= 55; ++i) a[i] = (2 * a[i - 1] + i) % kModulus;
    // A[i] is the value x(1 - i), step 56 - i, here at the end of the buffer
    // as if just handed out: the first draw computes a new block.
    buffer_.fill(0);
    for (int i = 1; i <= 55; ++i) buffer_[kBufferSize - static_cast<std::uint32_t>(i)] = a[i];
    next_ = kBufferSize;
    firstStep_ = 56 - static_cast<std::uint64_t>(kBufferSize);  // step 55 at index kBufferSize - 1
}

namespace {

// A polynomial in z of degree below 55 over the integers mod 16384, kept mod
// 2^32 (the low 14 bits of a sum or a product depend only on the low 14 bits
// of its operands, so the wrap of unsigned arithmetic is harmless).
using Polynomial = std::array<std::uint32_t, 55>;

// The product of a and b reduced by the recurrence x(n + 55) = x(n + 31) +
// x(n), that is, mod z^55 - z^31 - 1: each power z^k from the top down is
// replaced by z^(k - 24) + z^(k - 55).
Polynomial multiplyReduced(const Polynomial& a, const Polynomial& b) {
    std::array<std::uint32_t, 109> product{};
    for (std::size_t i = 0; i < 55; ++i) {
        if (a[i] == 0) continue;
        for (std::size_t j = 0; j < 55; ++j) product[i + j] += a[i] * b[j];
    }
    for (std::size_t k = 108; k >= 55; --k) {
        product[k - 24] += product[k];
        product[k - 55] += product[k];
    }
    Polynomial out;
    for (std::size_t i = 0; i < 55; ++i) out[i] = product[i] & (RandomGenerator::kModulus - 1);
    return out;
}

// z times a, reduced the same way.
Polynomial shiftReduced(const Polynomial& a) {
    Polynomial out;
    const std::uint32_t top = a[54];
    for (std::size_t i = 54; i > 0; --i) out[i] = a[i - 1];
    out[0] = top;
    out[31] = (out[31] + top) & (RandomGenerator::kModulus - 1);
    return out;
}

// z^n reduced: squaring and multiplying by z from the highest bit of n down.
Polynomial powerReduced(std::uint64_t n) {
    Polynomial r{};
    r[0] = 1;
    int bit = 63;
    while (bit >= 0 && ((n >> bit) & 1) == 0) --bit;
    for (; bit >= 0; --bit) {
        r = multiplyReduced(r, r);
        if ((n >> bit) & 1) r = shiftReduced(r);
    }
    return r;
}

}  // namespace

void RandomGenerator::refill() {
    // next_ == kBufferSize: every value has been handed out.
    for (std::uint32_t i = 0; i < kHistory; ++i) buffer_[i] = buffer_[kBufferSize - kHistory + i];
    firstStep_ += kBufferSize - kHistory;
    computeBlock();
}

void RandomGenerator::computeBlock() {
    // Both operands lie in 0..16383, so the mask is the remainder.
    for (std::uint32_t i = kHistory; i < kBufferSize; ++i) {
        buffer_[i] = (buffer_[i - 24] + buffer_[i - 55]) & (kModulus - 1);
    }
    next_ = kHistory;
}

void RandomGenerator::advanceTo(std::uint64_t target) {
    const std::uint64_t now = position();
    if (now >= target) return;
    const std::uint64_t distance = target - now;
    if (distance <= kBufferSize - next_) {
        next_ += static_cast<std::uint32_t>(distance);
        return;
    }
    if (distance <= kSteppedJump) {
        for (;;) {
            next_ = kBufferSize;
            refill();
            const std::uint64_t left = target - position();
            if (left <= kBufferSize - next_) {
                next_ += static_cast<std::uint32_t>(left);
                return;
            }
        }
    }
    // The last 55 values handed out are x(m), ..., x(m + 54); any later value
    // x(m + n) is the sum of c_i x(m + i) over the coefficients c_i of z^n
    // reduced by the recurrence. The 55 values ending `distance` steps on
    // start at n = distance, each following one a further factor z.
    std::array<std::int32_t, kHistory> window;
    for (std::uint32_t i = 0; i < kHistory; ++i) window[i] = buffer_[next_ - kHistory + i];
    const std::uint64_t last = steps() + distance;
    Polynomial power = powerReduced(distance);
    for (std::uint32_t j = 0; j < kHistory; ++j) {
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kHistory; ++i) sum += power[i] * static_cast<std::uint32_t>(window[i]);
        buffer_[j] = static_cast<std::int32_t>(sum & (kModulus - 1));
        power = shiftReduced(power);
    }
    firstStep_ = last - (kHistory - 1);  // buffer_[54] is step `last`
    computeBlock();
}

void RandomGenerator::initialise() {
    seed();
    // Warm-up: the first 1000 values are discarded.
    for (int step = 0; step < 1000; ++step) nextInteger();
}

std::int32_t RandomGenerator::longLag() const {
    // K starts at 55 and moves down by one per step.
    const std::uint64_t done = steps() - 55;
    return 55 - static_cast<std::int32_t>(done % 55);
}

std::int32_t RandomGenerator::shortLag() const {
    const std::int32_t k = longLag();
    return k > 31 ? k - 31 : k + 24;
}

std::int32_t RandomGenerator::lastInteger() const {
    return steps() > 55 ? buffer_[next_ - 1] : 0;
}

std::int32_t RandomGenerator::tableValue(int i) const {
    // A[i] holds the latest value written at position i: x(t) for the largest
    // t <= steps done with t = 1 - i (mod 55), stored under t + 55.
    const std::uint64_t done = steps() - 55;
    const std::uint64_t target = static_cast<std::uint64_t>((1 - i) % 55 + 55) % 55;  // (1 - i) mod 55
    const auto back = static_cast<std::uint32_t>((done + 55 - target) % 55);           // done - t
    return buffer_[next_ - 1 - back];  // back <= 54 and next_ >= 55
}

}  // namespace corvane
