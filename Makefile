# Two commands do all set-up on a fresh Debian 12 machine:
#   make run   install what is missing, build, start Quillmark
#   make test  the same set-up, then every test offscreen with a private
#              D-Bus session and keyring
BUILD ?= build
JOBS ?= $(shell nproc)
# More ctest arguments for make test, such as -R <name> for some tests only.
CTEST_ARGS ?=
export CTEST_ARGS
PACKAGES = g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev \
	qcoro-qt6-dev libsecret-1-dev libcmark-gfm-dev libcmark-gfm-extensions-dev libxml2-dev \
	qt6-webengine-dev libgl-dev libxcb1-dev python3.11 git openssl \
	dbus dbus-x11 gnome-keyring libglib2.0-bin xvfb xauth qt6-translations-l10n
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/quillmark

test: build
	QT_QPA_PLATFORM=offscreen dbus-run-session -- bash -c 'echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; \
	  gdbus wait --session --timeout 10 org.freedesktop.secrets; \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $$CTEST_ARGS'

bench: build
	@set -e; for b in $(BUILD)/bench/bench-*; do echo "== $$b"; "$$b"; done

clean:
	rm -rf $(BUILD)
