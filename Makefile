# vok: the user's entry point.  `make` builds into build/, `make test`
# installs what is missing, builds and runs every test, `make demo` shows an
# image on a display server.

SAN ?= 0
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

.PHONY: all build deps test bench demo fuzz fonts clean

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

# The stroke-font tables are generated and committed; this remakes them.
fonts:
	@tools/fonts.sh

clean:
	rm -rf build build-san build-fuzz
