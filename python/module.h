// The frame every wrapper of the vok module stands on: pointer strings, the
// type-equivalence table, the result-joining rule and the registry of live
// library objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

#include "vok.h"

namespace vok::py {

// Writes the pointer string of ptr with the given type name into buf (the
// wrappers use 128-byte buffers): "_<hex><type>", or "NULL".
void MakePtr(char *buf, const void *ptr, const char *type);

// Parses a pointer string against an expected type.  Returns nullptr and
// stores the pointer on success, else the part of the text that did not
// match (never nullptr).
const char *GetPtr(const char *text, void **ptr, const char *type);

// Adds one accepted type name to the expected one.  Names are not copied.
void RegisterMapping(const char *expected, const char *accepted);

// Joins one more value to a wrapper's result; takes over both references.
PyObject *t_output_helper(PyObject *result, PyObject *value);

// Sets the TypeError of a pointer string that failed GetPtr.
void pointer_type_error(int argument, const char *function, const char *type);

// Library objects Python may name by pointer string: only the ones the
// library made and has not yet freed are passed back to it.
enum class Kind { client, connection, fbtab };
void live_add(Kind kind, const void *ptr);
void live_remove(Kind kind, const void *ptr);
bool live_contains(Kind kind, const void *ptr);

// A handle and its connection with the connection's configuration table,
// from vok_open to vok_close.
void handle_opened(VOKPtr vok);
void handle_closed(VOKPtr vok);
// The live handle other than `except` whose connection is imd, if any.
VOKPtr handle_using(IMDPtr imd, VOKPtr except);

// A handle whose connection was given up (an interrupted cursor read):
// every later call but vok_close is refused with this reason.
void handle_break(VOKPtr vok, const char *reason);
const char *handle_broken(VOKPtr vok);
// A handle whose cursor read waits on one thread is refused to the others,
// vok_close included: the library would free what the wait still uses.
void handle_waiting(VOKPtr vok, bool waiting);
bool handle_is_waiting(VOKPtr vok);

// Markers are live while they are linked into a display list.  The set is
// rebuilt only when the library has created or freed a marker, or the
// module changed links or lists, since the last look.
bool marker_live(const void *ptr);
void markers_changed();

// The pieces of the module, joined at import.  A docstring slot that is
// null leaves a function undocumented.
std::span<const PyMethodDef> reader_methods();
std::span<const PyMethodDef> record_methods();

// Method tables of the wrapper files, joined by the module at import.
std::span<const PyMethodDef> client_methods();
std::span<const PyMethodDef> array_methods();
std::span<const PyMethodDef> overlay_methods();
// Internal entry points of the package around the module (names with "_").
std::span<const PyMethodDef> package_methods();
std::span<const PyMethodDef> points_methods();
std::span<const PyMethodDef> package_overlay_methods();

}   // namespace vok::py
