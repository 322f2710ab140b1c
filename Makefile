# The two commands of the README, and the builds behind them. Both first make
# sure the packages they need are here (tools/packages.txt): as root they
# install what is missing, otherwise they name it and stop.
JOBS ?= $(shell nproc)
RELEASE := build/release
TEST := build/test
TEST_OPTIMIZED := build/test-optimized
SCRATCH := scratch/demo

FUZZ := build/fuzz
FUZZ_SECONDS ?= 60
BENCH := build/bench
PACKAGE := build/package

.PHONY: all demo test release package bench fuzz soak dos clean

all: release

release:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRIX_TESTS=OFF >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

# A Debian package of the release build, in build/package.
package: release
	cd $(RELEASE) && cpack -G DEB -B $(abspath $(PACKAGE))

# Runs Tamrix on a copy of the example node, so that the sample stays clean.
demo:
	@bash tools/ensure_packages.sh demo
	@$(MAKE) --no-print-directory release
	@bash examples/demo.sh $(RELEASE) $(SCRATCH)

# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs them all; then again as the release is built
# (optimized, link-time optimization), where a fault of another kind shows;
# then names those this machine could not run. The tests labelled glusterfs
# (a GlusterFS volume stood up for them) run once, in the sanitized pass.
test:
	@bash tools/ensure_packages.sh test
	cmake -S . -B $(TEST) -DCMAKE_BUILD_TYPE=Debug -DTAMRIX_SANITIZE=ON -DTAMRIX_WERROR=ON >/dev/null
	cmake --build $(TEST) -j $(JOBS)
	cmake -S . -B $(TEST_OPTIMIZED) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRIX_WERROR=ON >/dev/null
	cmake --build $(TEST_OPTIMIZED) -j $(JOBS)
	@status=0; once="-LE glusterfs"; for build in $(TEST_OPTIMIZED) $(TEST); do \
	  (cd $$build && rm -f Testing/junit.xml && \
	    ctest --output-on-failure -j $(JOBS) $$once --output-junit Testing/junit.xml) || status=1; \
	  once=""; \
	done; \
	bash tools/skipped_tests.sh $(TEST)/Testing/junit.xml && exit $$status

# Runs every fuzz target for FUZZ_SECONDS seconds (clang and libFuzzer).
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRIX_FUZZ=ON >/dev/null
	cmake --build $(FUZZ) -j $(JOBS)
	bash tests/fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

# The release build's speed and memory against a durable replace in C, sed,
# mawk and cat; prints a table and the goals (ROUNDS=7; MICRO=0 skips the
# microbenchmarks, HUGE=0 the 10,000,000-line database and its 2.5 GB).
bench: release
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRIX_TESTS=OFF -DTAMRIX_BENCH=ON >/dev/null
	cmake --build $(BENCH) -j $(JOBS) --target tamrix_bench
	bash bench/run.sh $(RELEASE) $(BENCH) scratch/bench

# TAMRIX.COM, the 16-bit DOS build of the same sources (clang, lld).
dos:
	bash platform/dos/build.sh build/dos/TAMRIX.COM

# The long versions of the fault tests (kills, hangups, power cuts, many nodes).
soak:
	cmake -S . -B $(TEST) -DCMAKE_BUILD_TYPE=Debug -DTAMRIX_SANITIZE=ON -DTAMRIX_WERROR=ON >/dev/null
	cmake --build $(TEST) -j $(JOBS) --target tamrix tamrix_command
	bash tests/faults/soak.sh $(TEST)

clean:
	rm -rf build scratch
