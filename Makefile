# Brisvane: `make run` starts the app, `make test` builds and runs the tests; `make bench` runs the benchmarks.
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja

# The compilers and the linker take their memory in transparent huge pages (glibc's malloc asks the
# kernel for them): a batch then costs a sixth less processor time, most of it in page faults saved.
CMAKE_BUILD = GLIBC_TUNABLES=$${GLIBC_TUNABLES:+$$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 cmake --build

.PHONY: all deps deps-build build run install uninstall test test-sanitize test-tsan tsan-app bench fuzz clean

all: build

# Every package the build, the tests and the benchmarks need; `deps-build` only those that building
# and running the program need (what `make install` installs).
deps:
	@scripts/install-deps

deps-build:
	@scripts/install-deps --build

# Optimised, with line tables: backtraces name functions and lines, and the build costs a fifth
# less than with full debug information. Built with NDEBUG, so `make test` runs without assert():
# the session's lock checks are no asserts and run here too (the engine, selection and search end
# the process when called without the lock a session installed the check for); `make test-sanitize`
# adds assert() and libstdc++'s checks, `make test-tsan` the data races between the threads.
build/debug/build.ninja: | deps
	cmake -S . -B build/debug $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

build: deps build/debug/build.ninja
	$(CMAKE_BUILD) build/debug -j $(JOBS)

# Starts Brisvane on your desktop.
run: build
	build/debug/app/brisvane

# Installs a Release build of the program alone (no tests, no benchmarks, so none of their
# packages) for the desktop: the program in $(PREFIX)/bin, its desktop entry and icon under
# $(PREFIX)/share. `make uninstall` removes what the last install put there.
PREFIX ?= $(HOME)/.local
build/install/build.ninja: | deps-build
	cmake -S . -B build/install $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBRISVANE_TESTS=OFF -DBRISVANE_BENCH=OFF

install: deps-build build/install/build.ninja
	$(CMAKE_BUILD) build/install -j $(JOBS) --target brisvane
	cmake --install build/install --prefix $(PREFIX)

uninstall:
	@test -f build/install/install_manifest.txt || { echo "nothing installed from build/install"; exit 1; }
	xargs -d '\n' rm -f < build/install/install_manifest.txt
	rm build/install/install_manifest.txt

# Mesa's software rasteriser draws each GL test on one thread: ctest already runs the tests side
# by side, and its threads per test only cost processor time.
test: build
	cd build/debug && LP_NUM_THREADS=1 ctest --output-on-failure -j $(JOBS)

# One clang build serves the sanitizer tests and the fuzz targets: every test under AddressSanitizer
# and UBSan (each test binary in one process; tests/CMakeLists.txt names the few left out), and
# the libFuzzer targets over the same objects (the terminal core and the app's logic carry the
# fuzzer's coverage instrumentation). -O1 with line tables is enough for the
# sanitizers' reports and costs far less than a full debug build.
build/asan/build.ninja: | deps
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DBRISVANE_SANITIZE=ON -DBRISVANE_FUZZ=ON

test-sanitize: deps build/asan/build.ninja
	$(CMAKE_BUILD) build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/app/App/lsan.supp LP_NUM_THREADS=1 ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over the tests of what runs on two threads: the session's thread contract, the
# control's, the parser's stress and flood tests, the frame builder's and the view's. Qt and GLib are not built with
# the sanitizer: only what happens inside their own code is suppressed
# (tests/terminal/threads/tsan.supp).
build/tsan/build.ninja: | deps
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DBRISVANE_TSAN=ON

# Left out: the large pictures and the load tests of many views' pictures time work the sanitizer
# slows tenfold (minutes; the picture store's own two-thread test stays), and two views drawn in
# one tick go past the tick's budget under it.
TSAN_SKIPPED = LargePictureFixture.*:InlinePictureMemory.FiftyViewsOfLargePicturesStayWithinTheOneBudget:$\
	InlinePictureMemory.TheBytesOfPicturesInManyViewsStayWithinTheOneBudget:$\
	InlinePictureMemory.WhatAnIdleViewShowsStaysWhileBusyViewsFillTheBudget:$\
	InlinePictureMemory.PicturesOffTheScreenAreDrawnAgainAfterOtherViewsFilledTheBudget:$\
	DisplayFixture.ViewsWithOutputInOneFrameAreDrawnInTheSameTick
TSAN_TESTS = test_terminal_session test_terminal_control test_terminal_threads test_terminal_render test_terminal_pictures test_terminal_view
test-tsan: deps build/tsan/build.ninja
	$(CMAKE_BUILD) build/tsan -j $(JOBS) --target $(TSAN_TESTS)
	cd build/tsan && status=0; for t in $(TSAN_TESTS); do \
		TSAN_OPTIONS="die_after_fork=0 halt_on_error=0 exitcode=66 suppressions=$(CURDIR)/tests/terminal/threads/tsan.supp" \
		QT_QPA_PLATFORM=offscreen tests/$$t --gtest_filter=-$(TSAN_SKIPPED) || status=1; done; exit $$status

# The application itself under ThreadSanitizer on a virtual display, put through what crosses its
# threads: tiles streaming pictures, opened and closed, the font changed. Fails on any report the
# suppressions do not name; the reports are kept in build/tsan/artifacts/tsan.*.
tsan-app: deps build/tsan/build.ninja
	$(CMAKE_BUILD) build/tsan -j $(JOBS) --target brisvane grab_screen
	tests/app/App/tsan_under_xvfb.sh build/tsan/app/brisvane build/tsan/tests/grab_screen build/tsan/artifacts

build/release/build.ninja: | deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBRISVANE_TESTS=OFF -DBRISVANE_BENCH=ON

# Installs the npm peer in $(1) for one comparison. Without npm, or when the peer cannot be
# installed, that comparison is left out with a message (its benchmark says it is skipped) and
# every other benchmark still runs.
define install-peer
	@if ! command -v npm >/dev/null; then echo "npm not found: $(2) is left out of the comparison"; \
	elif (cd $(1) && npm ci --no-audit --no-fund); then touch $(1)/node_modules; \
	else rm -rf $(1)/node_modules; echo "$(2) could not be installed: it is left out of the comparison"; fi
endef

# The xterm.js peer of the throughput comparison (npm); the benchmarks only, never the tests.
# Without it the comparison runs with libvterm alone.
bench/peer-xterm/node_modules: bench/peer-xterm/package.json bench/peer-xterm/package-lock.json
	$(call install-peer,bench/peer-xterm,the xterm.js peer)

# The usage-report peer of the transcript-reading comparison, the same way.
bench/app/peer-ccusage/node_modules: bench/app/peer-ccusage/package.json bench/app/peer-ccusage/package-lock.json
	$(call install-peer,bench/app/peer-ccusage,the usage-report peer)

bench: deps build/release/build.ninja bench/peer-xterm/node_modules bench/app/peer-ccusage/node_modules
	$(CMAKE_BUILD) build/release -j $(JOBS) --target corvix_bench corvix_view_bench corvix_gpu_bench brisvane_app_bench brisvane \
		keystroke_latency
	build/release/bench/corvix_bench --benchmark_counters_tabular=true
	build/release/bench/corvix_view_bench
	scripts/virtual-display -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb build/release/bench/corvix_gpu_bench
	build/release/bench/brisvane_app_bench --benchmark_filter='-BM_Nine(Busy|Idle|Paced)Tiles'
	@echo "Nine tiles drawn on the CPU and through GL, on a virtual X display:"
	scripts/virtual-display -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb build/release/bench/brisvane_app_bench \
		--benchmark_filter='BM_Nine(Busy|Idle|Paced)Tiles'
	bench/idle_cost.sh build/release/app/brisvane
	bench/cat_cost.sh build/release/app/brisvane
	bench/keystroke_latency.sh build/release/app/brisvane build/release/bench/keystroke_latency

# The libFuzzer targets, from the sanitizer build, each run for FUZZ_SECONDS. The corpus a target
# grows stays in build/fuzz/corpus*; fuzz/corpus* holds the checked-in seeds. Crashing inputs land
# in build/fuzz/artifacts.
FUZZ_SECONDS ?= 180
FUZZ_BIN = build/asan/fuzz

# The decoders of the agent's files and the settings merge run beside the terminal, each for the
# same time, seeded from fuzz/corpus-app/<target>.
APP_FUZZERS = SessionRecordFuzzer StatsCacheFuzzer PlanUsageFuzzer SpokenSummaryFuzzer TranscriptFuzzer \
	SettingsMergeFuzzer
FUZZ_COMMON = -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512 \
	-print_final_stats=1
fuzz: deps build/asan/build.ninja
	$(CMAKE_BUILD) build/asan -j $(JOBS) --target corvix_fuzz brisvane_app_fuzzers
	mkdir -p build/fuzz/corpus build/fuzz/artifacts
	pids=""; \
	for f in $(APP_FUZZERS); do \
		mkdir -p build/fuzz/corpus-app/$$f; \
		ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		$(FUZZ_BIN)/$$f build/fuzz/corpus-app/$$f fuzz/corpus-app/$$f -dict=fuzz/json.dict -max_len=65536 \
			$(FUZZ_COMMON) -artifact_prefix=build/fuzz/artifacts/$$f- > build/fuzz/$$f.log 2>&1 & pids="$$pids $$!"; \
	done; \
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	$(FUZZ_BIN)/corvix_fuzz build/fuzz/corpus fuzz/corpus -dict=fuzz/terminal.dict -max_len=8192 \
		$(FUZZ_COMMON) -close_fd_mask=1 -artifact_prefix=build/fuzz/artifacts/; status=$$?; \
	for p in $$pids; do wait $$p || status=1; done; \
	for f in $(APP_FUZZERS); do echo "== $$f"; tail -n 12 build/fuzz/$$f.log; done; \
	exit $$status

clean:
	rm -rf build
