# Zelko: `make demo` runs the station on the demo installation, `make test` runs every test.
BUILD ?= build
DEMO ?= $(BUILD)/demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build demo test bench clean

all: build

deps:
	@tools/ensure_deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The first run makes the demo installation and shows its technologists' password once; every
# run puts the freshly built module into it before the station starts.
demo: build
	@if [ ! -d $(DEMO) ]; then \
	  $(BUILD)/bin/zelko init $(DEMO) --demo || exit 1; \
	  printf '\nNote the password above, then press Enter to start the station. '; \
	  read answer || true; \
	fi
	install -m 755 $(BUILD)/lib/ZELKO.so $(DEMO)/LAB/ABNORM/ZELKO.so
	$(BUILD)/bin/zelko --install $(DEMO)

# The integration tests run twice, the second time on a PostgreSQL server of their own that CTest
# starts; it is stopped at the end, also when a test fails or the run is interrupted.
test: build
	tools/pg_test_server.sh guard $(BUILD)/pg-test \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The report benchmark makes its lab of a million result-index entries in $(BUILD)/bench-lab
# the first time (under a minute) and keeps it for the next runs.
bench: build
	$(BUILD)/bin/zelko_bench
	$(BUILD)/bin/zelko_report_bench --lab $(BUILD)/bench-lab
	$(BUILD)/bin/zelko_listener_bench

clean:
	rm -rf $(BUILD)
