# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
# Every package the build, the tests or the benchmarks need is listed here and installed
# when missing; nothing is expected to be installed by hand.

DEB_PACKAGES := cmake ninja-build g++ pkg-config \
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6 libxcb1-dev \
  libcurl4-openssl-dev libssl-dev libxml2-dev nlohmann-json3-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  iproute2 procps coreutils dpkg python3 xvfb xauth \
  dpkg-dev file desktop-file-utils appstream groff-base \
  python3-jsonschema jq prometheus prometheus-node-exporter systemd

BUILD_TEST    := build/test
BUILD_RELEASE := build/release
# The README's by-hand release build: Release with the tests and benchmarks on.
BUILD_RELEASE_TESTS := build/release-tests
JOBS          ?= 2
CMAKE_COMMON  := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all deps build-test build-release build-release-tests test run bench package format clean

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

$(BUILD_TEST)/build.ninja: | deps
	cmake -S . -B $(BUILD_TEST) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKALVORAN_SANITIZE=ON

$(BUILD_RELEASE)/build.ninja: | deps
	cmake -S . -B $(BUILD_RELEASE) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DKALVORAN_BUILD_TESTS=OFF

$(BUILD_RELEASE_TESTS)/build.ninja: | deps
	cmake -S . -B $(BUILD_RELEASE_TESTS) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

build-test: deps $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST) -j $(JOBS)

build-release: deps $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

# What a user gets from the README's commands: the optimiser's warnings differ from the test
# build's, so CI builds this too.
build-release-tests: deps $(BUILD_RELEASE_TESTS)/build.ninja
	cmake --build $(BUILD_RELEASE_TESTS) -j $(JOBS)

test: build-test
	cd $(BUILD_TEST) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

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
	find src tests bench data -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
