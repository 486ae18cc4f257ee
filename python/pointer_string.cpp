// Pointer strings and the table of type names that stand in for each other.
// Every wrapper call converts its pointer arguments here, so the exact match
// is one comparison and equivalences are found in a small cache first.
#include "module.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vok::py {

namespace {

constexpr int kNameMax = 255;   // longest type name the cache and search hold
constexpr int kCacheSlots = 8;

// A type name that may be given instead of its Head's name. Only the pointer is kept; len saves a
// strlen for each candidate.
struct Accepted {
    const char *name;
    int len;
};

struct Head {
    const char *name;
    int len;
    std::vector<Accepted> accepted;   // in registration order
};

// Holds copies, because the given name points into the caller's pointer string, which need not
// outlive the call.
struct CacheSlot {
    bool used = false;
    char expected[kNameMax + 1] = {};
    char given[kNameMax + 1] = {};
};

// Process-wide, filled at module initialisation and the first lookup.
std::vector<Head> table;
// False after any registration; GetPtr then sorts before it searches, so a run of registrations
// costs one sort.
bool sorted = false;
// First table entry whose name has this second character; valid only while sorted is true.
int start_index[256];
CacheSlot cache[kCacheSlots];
int cache_start = 0;   // slot the next cache search begins at
int cache_next = 0;    // slot the next new entry overwrites

int second_char(const char *name)
{
    return static_cast<unsigned char>(name[0] ? name[1] : 0);
}

void sort_table()
{
    std::sort(table.begin(), table.end(),
              [](const Head &a, const Head &b) { return std::strcmp(a.name, b.name) < 0; });
    const int n = static_cast<int>(table.size());
    std::fill(std::begin(start_index), std::end(start_index), n);
    // Runs downwards so that the lowest index for each character is the one left standing.
    for (int i = n - 1; i >= 0; i--)
        start_index[second_char(table[i].name)] = i;
    // A character no name uses takes the start of the next one in use, which makes its range
    // empty. With "_a", "_c", "_d" the starts are a=0, b=1, c=1, d=2, so b covers 1 up to 1.
    for (int c = 255; c >= 1; c--)
        if (start_index[c - 1] > start_index[c])
            start_index[c - 1] = start_index[c];
    for (auto &slot : cache)
        slot.used = false;
    sorted = true;
}

void copy_name(char *dst, const char *src)
{
    std::strncpy(dst, src, kNameMax);
    dst[kNameMax] = '\0';
}

// A hit leaves cache_start on its slot, so the same pair is found at the first comparison next
// time. A miss goes full circle and leaves it where it was.
bool cache_lookup(const char *expected, const char *given)
{
    for (int i = 0; i < kCacheSlots; i++) {
        const CacheSlot &slot = cache[cache_start];
        if (slot.used && std::strcmp(slot.expected, expected) == 0 && std::strcmp(slot.given, given) == 0)
            return true;
        cache_start = (cache_start + 1) % kCacheSlots;
    }
    return false;
}

void cache_store(const char *expected, const char *given)
{
    CacheSlot &slot = cache[cache_next];
    copy_name(slot.expected, expected);
    copy_name(slot.given, given);
    slot.used = true;
    cache_next = (cache_next + 1) % kCacheSlots;
}

bool is_prefix(const Head &h, const char *text)
{
    return std::strncmp(h.name, text, h.len) == 0;
}

// Searches the entries that share the expected name's second character for
// one that, with its tail, spells the given name.
bool table_lookup(const char *expected, const char *given)
{
    const int n = static_cast<int>(table.size());
    const int c = second_char(expected);
    // 255 has no following entry in start_index, so its range runs to the end of the table.
    const int end = c < 255 ? start_index[c + 1] : n;
    int i = start_index[c];
    while (i < end && !is_prefix(table[i], expected))
        i++;
    if (i >= end)
        return false;
    char candidate[kNameMax + 1];
    for (; i < n && is_prefix(table[i], expected); i++) {
        // The part of the expected name after the head is carried over: if "_foo" accepts "_bar",
        // then "_foo_p" has the rest "_p" and the candidate "_bar_p".
        const char *rest = expected + table[i].len;
        for (const Accepted &a : table[i].accepted) {
            if (a.len >= kNameMax)
                return false;
            std::memcpy(candidate, a.name, a.len);
            std::strncpy(candidate + a.len, rest, kNameMax - a.len);
            // strncpy adds no NUL when the rest fills the space.
            candidate[kNameMax] = '\0';
            if (std::strcmp(candidate, given) == 0) {
                cache_store(expected, given);
                return true;
            }
        }
    }
    return false;
}

// Lower case only, matching the %jx that MakePtr prints with.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}   // namespace

// buf must have room for 128 bytes. A null pointer loses its type and becomes plain "NULL".
void MakePtr(char *buf, const void *ptr, const char *type)
{
    if (ptr)
        std::snprintf(buf, 128, "_%jx%s", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(ptr)), type);
    else
        std::snprintf(buf, 128, "NULL");
}

// Returns nullptr on success, otherwise the part of text that did not fit, with *ptr left
// untouched. "_1f40_VOKPtr" gives the value 0x1f40 and the type "_VOKPtr"; the underscore ends the
// digits. "NULL" passes for every type, and a null type skips the check.
const char *GetPtr(const char *text, void **ptr, const char *type)
{
    if (*text != '_') {
        if (std::strcmp(text, "NULL") == 0) {
            *ptr = nullptr;
            return nullptr;
        }
        return text;
    }
    const char *s = text + 1;
    uintptr_t value = 0;   // higher digits wrap, as an address of that width would
    for (int d; (d = hex_digit(*s)) >= 0; s++)
        value = value * 16 + static_cast<uintptr_t>(d);
    const char *given = s;
    if (type && std::strcmp(given, type) != 0) {
        if (!sorted)
            sort_table();
        if (!cache_lookup(type, given) && !table_lookup(type, given))
            return given;
    }
    *ptr = reinterpret_cast<void *>(value);
    return nullptr;
}

// Works one way: accepted may stand in for expected, not the reverse. Both strings are stored by
// pointer and must outlive the table.
void RegisterMapping(const char *expected, const char *accepted)
{
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const Head &h) { return std::strcmp(h.name, expected) == 0; });
    if (it == table.end()) {
        if (table.capacity() == 0)
            table.reserve(64);
        table.push_back(Head{expected, static_cast<int>(std::strlen(expected)), {}});
        it = table.end() - 1;
    }
    it->accepted.push_back(Accepted{accepted, static_cast<int>(std::strlen(accepted))});
    sorted = false;
}

// Gathers return values, taking over both references: None then 1 gives 1, adding 2 gives (1, 2),
// adding 3 gives (1, 2, 3).
PyObject *t_output_helper(PyObject *result, PyObject *value)
{
    if (!result)
        return value;
    if (result == Py_None) {
        Py_DECREF(result);
        return value;
    }
    if (!PyTuple_Check(result)) {
        PyObject *one = PyTuple_New(1);
        if (!one) {
            Py_DECREF(result);
            Py_XDECREF(value);
            return nullptr;
        }
        PyTuple_SET_ITEM(one, 0, result);
        result = one;
    }
    PyObject *tail = PyTuple_New(1);
    if (!tail) {
        Py_DECREF(result);
        Py_XDECREF(value);
        return nullptr;
    }
    // The tuple takes the reference to value, so releasing tail below also settles value, even if
    // the concatenation fails.
    PyTuple_SET_ITEM(tail, 0, value);
    PyObject *joined = PySequence_Concat(result, tail);
    Py_DECREF(result);
    Py_DECREF(tail);
    return joined;
}

// Only sets the exception; the caller must still return its own failure value.
void pointer_type_error(int argument, const char *function, const char *type)
{
    PyErr_Format(PyExc_TypeError, "Type error in argument %d of %s. Expected %s.", argument, function, type);
}

}   // namespace vok::py
