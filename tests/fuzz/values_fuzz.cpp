// Value conversions between the host and scripts, driven by the fuzzer as a
// list of operations: making, storing, reading and passing values between
// two scripts, with stale and made-up handles among them. Misuse gives a
// message on standard error and a neutral result, never a crash.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "ReceiverScript.h"
#include "TestPrimitives.h"
#include "tovel.h"

namespace {

// Reads each input as a list of operations on two long-lived scripts and runs them one by one. Of
// every operation byte, the lowest bit picks the script and the rest, modulo 13, the action;
// Reader supplies the operands that follow. Handles that the actions return go into a pool, from
// which later actions draw, so a value made in one script can reach the other. The scripts are
// loaded once, on the first input, and then serve all later ones.
ReceiverScript scripts[2];

// Reading past the end gives zero bytes, so an operation cut off by the end of the input still
// runs, with zeros for what is missing.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done() const { return position_ >= size_; }
    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    int64_t integer()
    {
        uint64_t value = 0;
        // The first byte becomes the highest: a lone 0x01 at the end of the input reads as 1
        // shifted left by 56, since seven zeros follow.
        for (int i = 0; i < 8; ++i)
            value = value << 8 | byte();
        return static_cast<int64_t>(value);
    }
    // The range is -128 to 127, so array sizes and indexes can be negative: byte 0xFF gives -1.
    int32_t small() { return static_cast<int32_t>(static_cast<int8_t>(byte())); }
    std::string text()
    {
        const size_t length = byte() % 24;
        std::string result;
        for (size_t i = 0; i < length && !done(); ++i) {
            const char c = static_cast<char>(byte());
            // A zero byte would end the text early at c_str(), so it becomes the digit 0.
            result += c == '\0' ? '0' : c;
        }
        return result;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

const int kKinds[] = {testprims::kWindow, testprims::kFrame, testprims::kGrid, 0, -1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        tovel::ScriptLimits limits;
        limits.memoryBytes = 16u << 20;
        limits.instructions = 100000;
        tovel::setScriptLimits(limits);
        scripts[0] = loadReceiver("values_fuzz_a");
        scripts[1] = loadReceiver("values_fuzz_b");
        return true;
    }();
    (void)ready;

    Reader in(data, size);
    std::vector<api_value> pool;
    // An empty pool gives handle 0 and uses up no input byte.
    auto pick = [&]() -> api_value { return pool.empty() ? 0 : pool[in.byte() % pool.size()]; };
    auto keep = [&](api_value value) {
        // Beyond 64 handles, new results are dropped, while their operations still run.
        if (pool.size() < 64)
            pool.push_back(value);
    };
    int steps = 0;
    while (!in.done() && ++steps < 200) {
        const uint8_t op = in.byte();
        const api_context ctx = scripts[op & 1].context;
        // For example, 0x15 (21) has its lowest bit set, so it picks scripts[1], and 21 >> 1 = 10
        // selects the call.
        switch ((op >> 1) % 13) {
        case 0:
            keep(api_create_integer(ctx, in.integer()));
            break;
        case 1:
            keep(api_create_string(ctx, in.text().c_str()));
            break;
        case 2:
            keep(api_create_array(ctx, in.small()));
            break;
        case 3:
            keep(api_create_user(ctx, &testprims::objects[in.byte() % 4], nullptr, 0, kKinds[in.byte() % 5]));
            break;
        case 4: {
            const api_value array = pick();
            // Read in a statement of its own, because the order in which C++ evaluates call
            // arguments is unspecified and pick() reads input too.
            const std::string key = in.text();
            api_set_array_object(ctx, array, key.c_str(), pick());
            break;
        }
        case 5: {
            const api_value array = pick();
            const int32_t index = in.small();
            api_set_array_object2(ctx, array, index, pick());
            break;
        }
        case 6: {
            const api_value array = pick();
            keep(api_get_array_object(ctx, array, in.text().c_str()));
            break;
        }
        case 7: {
            const api_value array = pick();
            keep(api_get_array_object2(ctx, array, in.small()));
            break;
        }
        case 8: {
            const api_value value = pick();
            (void)api_get_integer(ctx, value);
            (void)api_get_number(ctx, value);
            (void)api_is_integer(value);
            (void)api_is_string(value);
            (void)api_get_type(value);
            (void)api_get_array_size(ctx, value);
            // Walking to the terminator touches each byte of the returned text, so a bad pointer
            // shows here.
            if (const char *text = api_get_string(ctx, value))
                (void)std::strlen(text);
            break;
        }
        case 9: {
            const api_value value = pick();
            (void)api_get_ptr(ctx, value);
            (void)api_get_user(ctx, value, kKinds[in.byte() % 5]);
            break;
        }
        case 10: {
            // A call from the host releases every value made outside a call:
            // the pool's handles go stale, which the engine must notice.
            api_value values[4] = {pick(), pick(), pick(), pick()};
            // The count runs from 0 to 4 and so stays within the four values.
            api_call_func(ctx, scripts[op & 1].receive, in.byte() % 5, values);
            break;
        }
        case 11:
            keep(static_cast<api_value>(in.integer()));
            break;
        default:
            keep(api_create_integer(0, in.small()));
            break;
        }
    }
    api_call_func(scripts[0].context, scripts[0].receive, 0, nullptr);
    return 0;
}
