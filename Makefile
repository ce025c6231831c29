# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
# Every package the build, the tests or the benchmarks need is listed here and installed
# when missing; nothing is expected to be installed by hand.

DEB_PACKAGES := cmake ninja-build g++ pkg-config \
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6 libxcb1-dev \
  libcurl4-openssl-dev libssl-dev libxml2-dev nlohmann-json3-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  iproute2 procps coreutils dpkg python3 xvfb xauth \
  dpkg-dev file desktop-file-utils appstream groff-base \
  python3-jsonschema jq prometheus prometheus-node-exporter systemd \
  clang libclang-rt-dev clang-format clang-tidy

BUILD_TEST    := build/test
BUILD_RELEASE := build/release
# The README's by-hand release build: Release with the tests and benchmarks on.
BUILD_RELEASE_TESTS := build/release-tests
# The test build again with Clang, whose warnings and sanitizers differ from GCC's; also the
# compilation database the tidy gate reads.
BUILD_CLANG   := build/clang
JOBS          ?= 2
CMAKE_COMMON  := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all deps build-test build-release build-release-tests build-clang test test-clang run \
  bench package format format-check tidy clean

# Our C++ files, for the formatter and its gate.
CXX_FILES = find src tests bench data -name '*.cpp' -o -name '*.h'


all: build-release

deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed' \
	    || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

# Warnings are errors where we build to check (tests, CI); a user's or a packager's release build
# only warns, so that a newer compiler never stops it. A changed Makefile configures again, so a
# build folder made before a change of these settings takes them.
$(BUILD_TEST)/build.ninja: Makefile | deps
	cmake -S . -B $(BUILD_TEST) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKALVORAN_SANITIZE=ON \
	  -DKALVORAN_WERROR=ON
	@touch $@

$(BUILD_CLANG)/build.ninja: Makefile | deps
	cmake -S . -B $(BUILD_CLANG) $(CMAKE_COMMON) -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DKALVORAN_SANITIZE=ON -DKALVORAN_WERROR=ON
	@touch $@

$(BUILD_RELEASE)/build.ninja: Makefile | deps
	cmake -S . -B $(BUILD_RELEASE) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DKALVORAN_BUILD_TESTS=OFF -DKALVORAN_WERROR=OFF
	@touch $@

$(BUILD_RELEASE_TESTS)/build.ninja: Makefile | deps
	cmake -S . -B $(BUILD_RELEASE_TESTS) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DKALVORAN_WERROR=ON
	@touch $@

build-test: deps $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST) -j $(JOBS)

build-release: deps $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

# What a user gets from the README's commands, with warnings as errors: the optimiser's
# warnings differ from the test build's, so CI builds this too.
build-release-tests: deps $(BUILD_RELEASE_TESTS)/build.ninja
	cmake --build $(BUILD_RELEASE_TESTS) -j $(JOBS)

build-clang: deps $(BUILD_CLANG)/build.ninja
	cmake --build $(BUILD_CLANG) -j $(JOBS)

test: build-test
	cd $(BUILD_TEST) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Every test again, built by Clang. Not part of `make test`, which stays one build long for the
# everyday edit-and-test loop; CI runs both.
test-clang: build-clang
	cd $(BUILD_CLANG) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Without a display the program says so in one line and names the report command; that is the
# answer, not a failed build, so make adds no error of its own.
run: build-release
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then $(BUILD_RELEASE)/kalvoran; \
	else $(BUILD_RELEASE)/kalvoran || true; fi

# The Debian package, built from the release tree and left at its top.
package: build-release
	cmake --build $(BUILD_RELEASE) --target package
	@ls -t $(BUILD_RELEASE)/kalvoran_*.deb | head -n 1

bench: build-release
	$(BUILD_RELEASE)/bench/run_benchmarks.sh $(BUILD_RELEASE)

format:
	$(CXX_FILES) | xargs clang-format -i

# Gates: fail on any file clang-format would change, or on any finding of the checks that
# .clang-tidy selects in the program's sources (src/, as the Clang build compiles them; the
# tests and benchmarks would double the run's time).
format-check: deps
	$(CXX_FILES) | xargs clang-format --dry-run --Werror

tidy: deps $(BUILD_CLANG)/build.ninja
	run-clang-tidy -p $(BUILD_CLANG) -quiet -j $(JOBS) '^$(CURDIR)/src/'

clean:
	rm -rf build
