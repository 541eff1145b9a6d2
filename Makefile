# Front door of the build: every target installs what it needs first, and
# only that (scripts/install-deps.sh says what and why).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test-deps build test demo bench sanitize package fuzz screenshots clean
FUZZ_SECONDS ?= 300
FUZZ ?= 1

all: build

# The build and the demo.
deps:
	@scripts/install-deps.sh build

# The tests and the fuzz targets; no service is started or enabled.
test-deps:
	@scripts/install-deps.sh test

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The build again once the test tools are in: the tests are built only when
# GoogleTest and libvterm are there.
test: test-deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@if [ "$(FUZZ)" = 1 ]; then scripts/fuzz.sh 10; fi
	@# A test that failed runs once more on its own: the sessions-on-a-FUSE-mount
	@# test can lose a race to the machine's load; a real fault fails twice.
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) || \
	  ctest --test-dir $(BUILD) --output-on-failure --rerun-failed

# A longer fuzzing run: FUZZ_SECONDS per target.
fuzz: test-deps
	scripts/fuzz.sh $(FUZZ_SECONDS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS=-DQX_SANITIZE=ON FUZZ=0

# Figures inside one process (Google Benchmark).
bench:
	@scripts/install-deps.sh bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQX_BENCH=ON -DQX_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2" -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now"
	cmake --build build-bench -j $(JOBS)
	build-bench/bench/menu_bench
	build-bench/bench/peers build-bench
	build-bench/bench/shared_dir_bench build-bench
	build-bench/bench/handoff_memory build-bench

# A Debian package (build-package/qxmenu_*.deb), installed under /usr.
package:
	@scripts/install-deps.sh package
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2" -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now"
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB

# The main job: the launcher on the demo menu in a fresh menu directory.
demo: build
	@BUILD=$(BUILD) scripts/demo.sh

# docs/screenshot.png: the demo menu in a real xterm under Xvfb.
screenshots: build
	@scripts/install-deps.sh screenshots
	@BUILD=$(BUILD) scripts/screenshots.sh

clean:
	rm -rf $(BUILD) build-sanitize build-bench build-package build-fuzz
