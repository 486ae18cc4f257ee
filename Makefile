# vok: the user's entry point.  `make` builds into build/, `make test`
# installs what is missing, builds and runs every test, `make demo` shows an
# image on a display server, `make install` installs like a C library
# (PREFIX, default /usr/local; DESTDIR for a staging tree), `make uninstall`
# removes what the last install from this build put there.

SAN ?= 0
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
VENV := $(CURDIR)/.venv
PYTHON := $(VENV)/bin/python

ifeq ($(SAN),1)
BUILD ?= build-san
CMAKE_FLAGS += -DVOK_SANITIZE=ON -DVOK_BENCH=OFF
# The Python module cannot load the sanitizer runtime into an interpreter
# that was not built with it; the C++ tests cover the library.
CMAKE_FLAGS += -DVOK_PYTHON=OFF
else
BUILD ?= build
endif

CMAKE_FLAGS += -DPython3_EXECUTABLE=$(PYTHON)

.PHONY: all build deps test bench demo fuzz fonts clean install uninstall

all: build

$(BUILD)/CMakeCache.txt:
	@test -x $(PYTHON) || $(MAKE) --no-print-directory deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@tools/deps.sh

test: deps
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	$(MAKE) --no-print-directory build
	@PYTHON=$(PYTHON) BUILD=$(BUILD) bench/run.sh

demo: deps
	$(MAKE) --no-print-directory build
	@PYTHON=$(PYTHON) BUILD=$(BUILD) examples/demo.sh

fuzz: deps
	@BUILD=build-fuzz tests/fuzz/run.sh

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# CMake's manifest lists every file installed, without the DESTDIR: the same
# DESTDIR must be given again.
uninstall:
	@manifest=$(BUILD)/install_manifest.txt; \
	if [ ! -f "$$manifest" ]; then echo "uninstall: $$manifest not found: nothing installed from $(BUILD)" >&2; exit 1; fi; \
	while IFS= read -r f || [ -n "$$f" ]; do \
		f="$(DESTDIR)$$f"; \
		if [ -e "$$f" ] || [ -L "$$f" ]; then echo "-- Removing: $$f"; rm -f "$$f"; fi; \
	done <"$$manifest"; \
	sed -n 's#/vokConfig\.cmake$$##p' "$$manifest" | while IFS= read -r d; do rmdir "$(DESTDIR)$$d" 2>/dev/null || true; done

# The stroke-font tables are generated and committed; this remakes them.
fonts:
	@tools/fonts.sh

clean:
	rm -rf build build-san build-fuzz
