#pragma once
// What the web toolchain's standard library (libc++ 13) lacks of C++20 and of Linux, filled in so
// that the same sources build for the desktop and the web. On the desktop (libstdc++) this header
// only includes <coroutine>. The web build includes it ahead of every source file; the desktop build
// needs it only where a coroutine is declared.
//
// Each fill-in matches the standard's behaviour where the game relies on it:
// - <coroutine>: the experimental coroutine types of the same library, under their std names.
// - std::bit_cast, std::jthread (its destructor joins; without threads, the function runs at once on
//   the calling thread, as a load in the background then simply finishes before it is looked at).
// - std::pmr::unsynchronized_pool_resource and the pmr containers the engine uses.
// - float and double std::to_chars (shortest text that reads back as the same value, or shortest
//   fixed) and std::from_chars (no leading space or '+', as the standard has it).
// - renameat2: missing on the web; it fails with ENOSYS, which the callers already handle.

#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <experimental/memory_resource>
#include <experimental/unordered_map>
#include <experimental/unordered_set>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace std {

template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
To bit_cast(const From& from) noexcept {
    To to;
    std::memcpy(&to, &from, sizeof(To));
    return to;
}

class jthread {
public:
    jthread() noexcept = default;
    template <class F>
    explicit jthread(F&& f) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
        std::forward<F>(f)();
#else
        thread_ = std::thread(std::forward<F>(f));
#endif
    }
    jthread(jthread&&) noexcept = default;
    jthread& operator=(jthread&& other) noexcept {
        if (thread_.joinable()) thread_.join();
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~jthread() {
        if (thread_.joinable()) thread_.join();
    }
    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }

private:
    std::thread thread_;
};

namespace pmr {
using std::experimental::pmr::get_default_resource;
using std::experimental::pmr::memory_resource;
using std::experimental::pmr::new_delete_resource;
using std::experimental::pmr::polymorphic_allocator;
template <class K, class H = std::hash<K>, class E = std::equal_to<K>>
using unordered_set = std::experimental::pmr::unordered_set<K, H, E>;
template <class K, class V, class H = std::hash<K>, class E = std::equal_to<K>>
using unordered_map = std::experimental::pmr::unordered_map<K, V, H, E>;

// Blocks handed back are kept on a free list per size class (powers of two, 8 bytes to 4 KiB) and
// handed out again; larger ones go straight to the upstream resource. Everything is released with
// the resource.
class unsynchronized_pool_resource : public memory_resource {
public:
    unsynchronized_pool_resource() : upstream_(get_default_resource()) {}
    explicit unsynchronized_pool_resource(memory_resource* upstream) : upstream_(upstream) {}
    unsynchronized_pool_resource(const unsynchronized_pool_resource&) = delete;
    ~unsynchronized_pool_resource() override { release(); }
    void release() {
        for (auto& [p, bytes, align] : chunks_) upstream_->deallocate(p, bytes, align);
        chunks_.clear();
        for (auto& head : free_) head = nullptr;
    }

private:
    static constexpr size_t kClasses = 10;
    // What the upstream hands out without over-aligned allocation (which this library lacks).
    static constexpr size_t kAlign = alignof(std::max_align_t);
    static size_t ClassOf(size_t bytes) {
        size_t c = 0;
        for (size_t size = 8; size < bytes; size <<= 1) ++c;
        return c;
    }
    void* do_allocate(size_t bytes, size_t align) override {
        const size_t c = ClassOf(bytes < align ? align : bytes);
        if (c >= kClasses || align > kAlign) return upstream_->allocate(bytes, align);
        if (void* p = free_[c]) {
            free_[c] = *static_cast<void**>(p);
            return p;
        }
        const size_t size = size_t(8) << c;
        void* p = upstream_->allocate(size, kAlign);
        chunks_.push_back({p, size, kAlign});
        return p;
    }
    void do_deallocate(void* p, size_t bytes, size_t align) override {
        const size_t c = ClassOf(bytes < align ? align : bytes);
        if (c >= kClasses || align > kAlign) return upstream_->deallocate(p, bytes, align);
        *static_cast<void**>(p) = free_[c];
        free_[c] = p;
    }
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

    struct Chunk {
        void* p;
        size_t bytes, align;
    };
    memory_resource* upstream_;
    std::vector<Chunk> chunks_;
    void* free_[kClasses] = {};
};
}  // namespace pmr

namespace compat_detail {
// Writes text into [first, last) when it fits.
inline to_chars_result Put(char* first, char* last, const char* text, int length) {
    if (length < 0 || length > last - first) return {last, errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(length));
    return {first + length, errc()};
}
template <class T>
T Read(const char* text, char** end) {
    if constexpr (is_same_v<T, float>)
        return std::strtof(text, end);
    else
        return std::strtod(text, end);
}
template <class T>
to_chars_result Shortest(char* first, char* last, T value) {
    char text[64];
    int length = 0;
    for (int digits = 1; digits <= 17; ++digits) {
        length = std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (Read<T>(text, nullptr) == value) break;
    }
    return Put(first, last, text, length);
}
template <class T>
from_chars_result Parse(const char* first, const char* last, T& value) {
    // strtod takes what from_chars refuses: leading space and a '+'.
    if (first == last || *first == '+' || std::isspace(static_cast<unsigned char>(*first)))
        return {first, errc::invalid_argument};
    std::string text(first, last);
    char* end = nullptr;
    errno = 0;
    const T parsed = Read<T>(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = parsed;
    return {stop, errc()};
}
}  // namespace compat_detail

inline to_chars_result to_chars(char* first, char* last, float value) {
    return compat_detail::Shortest(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
    return compat_detail::Shortest(first, last, value);
}
// Fixed notation with the fewest decimals that read back as the same value.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
    if (format != chars_format::fixed) return compat_detail::Shortest(first, last, value);
    std::vector<char> text(400);
    int length = 0;
    for (int decimals = 0; decimals <= 340; ++decimals) {
        length = std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
        if (std::strtod(text.data(), nullptr) == value) break;
    }
    return compat_detail::Put(first, last, text.data(), length);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format) {
    if (format != chars_format::fixed) return compat_detail::Shortest(first, last, value);
    char text[128];
    int length = 0;
    for (int decimals = 0; decimals <= 60; ++decimals) {
        length = std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return compat_detail::Put(first, last, text, length);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    return compat_detail::Parse(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
    return compat_detail::Parse(first, last, value);
}

}  // namespace std

#endif

#if defined(__EMSCRIPTEN__)
#include <cerrno>
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif
inline int renameat2(int, const char*, int, const char*, unsigned) {
    errno = ENOSYS;
    return -1;
}
#endif
