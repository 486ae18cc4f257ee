// Turns one declaration line into a Python function:
//
//   def<"si:vok_setFrame", vok_setFrame, Nothing, Handle<>, Int>(
//       "vok, frame", "Makes frame (1-16) the current frame.  Returns None.")
//
// names the argument format (whose text after ':' is the Python name), the
// library function, what Python gets from its result, and the role of each
// parameter in the library's order; then, optionally, the Python argument
// names and what the function does and returns (the docstring, from which
// inspect.signature reads the arguments).  The wrapper parses with the
// format, converts the pointer strings in argument order, calls, and joins
// the result with the outputs in parameter order.
#pragma once

#include "module.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vok.h"

namespace vok::py {

template <std::size_t N>
struct Text {
    char s[N];
    constexpr Text(const char (&a)[N]) { std::copy_n(a, N, s); }
    static constexpr std::size_t size = N;   // with the NUL
};

// ---------------------------------------------------------------- roles
// A role has a parse code ("" for storage the wrapper owns), convert(),
// arg() for the library call and, for outputs, value() for the result.

struct Role {
    static constexpr const char *code = "";
    static constexpr bool output = false;
    std::tuple<> slots() { return {}; }
    template <class All>
    bool convert(const char *, int, All &)
    {
        return true;
    }
};

// A handle the library made and has not freed.  "NULL", stale and forged
// handles are refused here: the library never tests its handle.
enum class HandleUse { use, close };

template <HandleUse U = HandleUse::use>
struct Handle : Role {
    static constexpr const char *code = "s";
    const char *text = nullptr;
    VOKPtr vok = nullptr;
    auto slots() { return std::tuple{&text}; }
    template <class All>
    bool convert(const char *function, int pos, All &)
    {
        void *p = nullptr;
        if (GetPtr(text, &p, "_VOKPtr")) {
            pointer_type_error(pos, function, "_VOKPtr");
            return false;
        }
        if (!p || !live_contains(Kind::client, p)) {
            PyErr_Format(PyExc_ValueError, "argument %d of %s: %s handle", pos, function,
                         p ? "closed or unknown" : "NULL");
            return false;
        }
        vok = static_cast<VOKPtr>(p);
        if (handle_is_waiting(vok)) {
            PyErr_Format(PyExc_RuntimeError,
                         "argument %d of %s: the handle is waiting in vok_readCursor on another thread", pos,
                         function);
            return false;
        }
        if constexpr (U == HandleUse::close) {
            handle_closed(vok);
        } else if (const char *why = handle_broken(vok)) {
            PyErr_Format(PyExc_ConnectionError, "argument %d of %s: %s", pos, function, why);
            return false;
        }
        return true;
    }
    VOKPtr arg() const { return vok; }
};

// Converts to whatever pointer type the library parameter has.
struct AnyPointer {
    void *p;
    template <class T>
    operator T *() const
    {
        return static_cast<T *>(p);
    }
};

// A pointer string of the given type.  An output pointer (Target) is one
// the library writes through, so "NULL" is refused for it.
enum class Null { allowed, refused };

template <Text Type, Null N = Null::allowed>
struct Pointer : Role {
    static constexpr const char *code = "s";
    const char *text = nullptr;
    void *ptr = nullptr;
    auto slots() { return std::tuple{&text}; }
    template <class All>
    bool convert(const char *function, int pos, All &)
    {
        if (GetPtr(text, &ptr, Type.s)) {
            pointer_type_error(pos, function, Type.s);
            return false;
        }
        if (N == Null::refused && !ptr) {
            PyErr_Format(PyExc_ValueError, "argument %d of %s: NULL %s where the result is stored", pos,
                         function, Type.s);
            return false;
        }
        return true;
    }
    AnyPointer arg() const { return {ptr}; }
};
template <Text Type>
using Target = Pointer<Type, Null::refused>;

// A marker in one of the display lists, or "NULL".
struct MarkerArg : Pointer<"_MarkerPtr"> {
    template <class All>
    bool convert(const char *function, int pos, All &all)
    {
        if (!Pointer::convert(function, pos, all))
            return false;
        if (ptr && !marker_live(ptr)) {
            PyErr_Format(PyExc_ValueError, "argument %d of %s: freed or unknown marker", pos, function);
            return false;
        }
        return true;
    }
};

struct Int : Role {
    static constexpr const char *code = "i";
    int v = 0;
    auto slots() { return std::tuple{&v}; }
    int arg() const { return v; }
};

struct Float : Role {
    static constexpr const char *code = "f";
    float v = 0;
    auto slots() { return std::tuple{&v}; }
    float arg() const { return v; }
};

struct Str : Role {
    static constexpr const char *code = "s";
    const char *s = nullptr;
    auto slots() { return std::tuple{&s}; }
    char *arg() const { return const_cast<char *>(s); }
};

struct OutInt : Role {
    static constexpr bool output = true;
    int v = 0;
    int *arg() { return &v; }
    PyObject *value() const { return PyLong_FromLong(v); }
};

struct OutFloat : Role {
    static constexpr bool output = true;
    float v = 0;
    float *arg() { return &v; }
    PyObject *value() const { return PyFloat_FromDouble(v); }
};

inline PyObject *one_char(int c)
{
    return PyUnicode_FromOrdinal(c & 0xFF);
}

struct OutChar : Role {
    static constexpr bool output = true;
    char c = 0;
    char *arg() { return &c; }
    PyObject *value() const { return one_char(c); }
};

inline PyObject *text_value(const char *s)
{
    // Lossless for any bytes the server or a caller put there.
    return PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(std::strlen(s)), "surrogateescape");
}

template <std::size_t Size>
struct OutText : Role {
    static constexpr bool output = true;
    char buf[Size] = {};
    char *arg() { return buf; }
    PyObject *value() const { return text_value(buf); }
};

// The copy of one of the handle's own text buffers: sized from the text
// itself, so a longer text than the usual 255 characters still fits.
template <char *VOK::*Field>
struct OutHandleText : Role {
    static constexpr bool output = true;
    std::vector<char> buf;
    template <class All>
    bool convert(const char *, int, All &all)
    {
        VOKPtr vok = std::get<0>(all).vok;
        const char *text = vok->*Field;
        buf.assign((text ? std::strlen(text) : 0) + 256, '\0');
        return true;
    }
    char *arg() { return buf.data(); }
    PyObject *value() const { return text_value(buf.data()); }
};

// ---------------------------------------------------------------- results

template <class F, class... A>
using CallResult = decltype(std::declval<F>()(std::declval<A>()...));

// What Python gets from the library function's own result.
struct Nothing {   // None: the function has no result, or Python is not shown it
    template <class Call>
    static PyObject *make(Call &&call)
    {
        call();
        Py_RETURN_NONE;
    }
};
struct Status {
    template <class Call>
    static PyObject *make(Call &&call)
    {
        return PyLong_FromLong(call());
    }
};
struct Key {   // a key widened to int, shown as a one-character string
    template <class Call>
    static PyObject *make(Call &&call)
    {
        return one_char(call());
    }
};
// ---------------------------------------------------------------- engine

template <Text Format>
struct FunctionName {
    static constexpr std::size_t colon = [] {
        std::size_t i = 0;
        while (Format.s[i] != ':')
            i++;
        return i;
    }();
    static constexpr auto value = [] {
        std::array<char, Format.size - colon - 1> name{};
        for (std::size_t i = 0; i + 1 < name.size(); i++)
            name[i] = Format.s[colon + 1 + i];
        return name;
    }();
};

template <Text Format, class... Roles>
constexpr bool format_matches_roles()
{
    constexpr std::size_t colon = FunctionName<Format>::colon;
    std::size_t at = 0;
    bool ok = true;
    auto check = [&](const char *code) {
        for (; *code; code++)
            ok = ok && at < colon && Format.s[at++] == *code;
    };
    (check(Roles::code), ...);
    return ok && at == colon;
}

// 1-based position among the Python arguments of role I.
template <std::size_t I, class... Roles>
constexpr int python_position()
{
    constexpr bool parsed[] = {false, Roles::code[0] != '\0' ...};   // leading entry: no roles
    int pos = 1;
    for (std::size_t k = 0; k < I; k++)
        pos += parsed[k + 1];
    return pos;
}

template <Text Format, auto Fn, class Result, class... Roles>
struct Wrapper {
    static_assert(format_matches_roles<Format, Roles...>(),
                  "argument format does not match the parameter roles");
    static constexpr const char *name = FunctionName<Format>::value.data();
    using All = std::tuple<Roles...>;

    template <std::size_t... I>
    static PyObject *run(PyObject *args, std::index_sequence<I...>)
    {
        All all;
        auto slots = std::tuple_cat(std::get<I>(all).slots()...);
        bool parsed =
            std::apply([&](auto *...p) { return PyArg_ParseTuple(args, Format.s, p...) != 0; }, slots);
        if (!parsed)
            return nullptr;
        if (!(std::get<I>(all).convert(name, python_position<I, Roles...>(), all) && ...))
            return nullptr;
        auto call = [&] { return Fn(std::get<I>(all).arg()...); };
        PyObject *result;
        if constexpr (requires { Result::make(call, all); })
            result = Result::make(call, all);   // a result that needs the arguments
        else
            result = Result::make(call);
        bool failed = !result;
        auto join = [&](auto &role) {
            if constexpr (std::remove_reference_t<decltype(role)>::output) {
                if (failed)
                    return;
                PyObject *v = role.value();
                if (!v) {
                    Py_DECREF(result);
                    failed = true;
                    return;
                }
                result = t_output_helper(result, v);
                failed = !result;
            }
        };
        (join(std::get<I>(all)), ...);
        return failed ? nullptr : result;
    }

    static PyObject *call(PyObject *, PyObject *args)
    {
        return run(args, std::index_sequence_for<Roles...>{});
    }
};

// "name(params, /)\n--\n\ndoc": the form CPython takes __text_signature__
// from; the arguments are positional only.  Null without params.
inline const char *docstring(const char *name, const char *params, const char *doc)
{
    if (!params)
        return nullptr;
    static std::deque<std::string> texts;   // method tables point into these for good
    std::string t = name;
    t += '(';
    t += params;
    t += *params ? ", /)" : ")";
    t += "\n--\n\n";
    t += doc ? doc : "";
    return texts.emplace_back(std::move(t)).c_str();
}

template <Text Format, auto Fn, class Result, class... Roles>
PyMethodDef def(const char *params = nullptr, const char *doc = nullptr)
{
    using W = Wrapper<Format, Fn, Result, Roles...>;
    return PyMethodDef{W::name, W::call, METH_VARARGS, docstring(W::name, params, doc)};
}

}   // namespace vok::py
