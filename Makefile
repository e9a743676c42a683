# SPDX-License-Identifier: GPL-3.0-or-later
# Everything a fresh Debian 12 machine needs: `make demo` and `make test` install
# what is missing, configure, build and then run.
JOBS     ?= $(shell nproc)
SANITIZE ?= 0

ifeq ($(SANITIZE),1)
BUILD       ?= build-asan
CMAKE_FLAGS += -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLPOST_SANITIZE=ON
else ifeq ($(SANITIZE),thread)
# ThreadSanitizer for what runs on many threads: the host and its protocol.
BUILD       ?= build-tsan
CMAKE_FLAGS += -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLPOST_SANITIZE=ON \
               -DQUILLPOST_SANITIZER=thread -DQUILLPOST_BENCH=OFF
TSAN_TESTS  := tests/protocol/protocol_tests tests/host/host_tests
else
BUILD       ?= build
endif

.PHONY: all deps configure build test check-naming demo bench bench-peers bench-peer-deps package package-test clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null

ifdef TSAN_TESTS
build: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quillpost-host $(notdir $(TSAN_TESTS))

test: build
	@for t in $(TSAN_TESTS); do TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(BUILD)/$$t --gtest_brief=1 || exit 1; done
else
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 300 -j $(JOBS)
endif

# The names of constants (kName), checked by clang-tidy over every source file of ours
# in the configured build (scripts/check-naming.sh, .clang-tidy).
check-naming: configure
	@scripts/check-naming.sh $(BUILD) $(JOBS)

# ROLE: the account Quillpost signs in as, sysop (the default), editor or reader.
ROLE ?= sysop
demo: build
	@scripts/demo.sh $(BUILD) $(ROLE)

# Every benchmark; the NNTP one beside a throw-away INN2, installed when missing
# (without it, the host is measured alone).
bench: build bench-peer-deps
	@scripts/bench.sh $(BUILD)

# Only the NNTP comparison with INN2 (a few minutes); more rounds or longer cells
# with e.g. BENCH_ARGS="--rounds 5 --seconds 3".
bench-peers: build bench-peer-deps
	@$(BUILD)/bench/nntp/bench_nntp_load $(BENCH_ARGS)

bench-peer-deps:
	-@scripts/install-bench-peers.sh

# The Debian packages, a Release build of only what they hold, with Debian's
# optimisation (-O2), debug information (-g, moved into the -dbgsym packages) and
# hardening flags, into build-package/packages/.
PACKAGE_BUILD ?= build-package
package: deps
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	  cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLPOST_BENCH=OFF \
	    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" > /dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target quillpost quillpost-host quillpost-package-files
	@cd $(PACKAGE_BUILD) && cpack -G DEB

# Builds the packages and checks them: contents, validators, lintian, and the
# installed binaries run from a throw-away root.
package-test: package
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target quillpost-help-check
	@tests/package/PackageTest.sh $(PACKAGE_BUILD)

clean:
	rm -rf build build-asan build-tsan $(PACKAGE_BUILD)
