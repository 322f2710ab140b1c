# The two commands of the README, and the builds behind them.
JOBS ?= $(shell nproc)
RELEASE := build/release
TEST := build/test
SCRATCH := scratch/demo

.PHONY: all demo test release clean

all: release

release:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DTAMRIX_TESTS=OFF >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

# Runs Tamrix on a copy of the example node, so that the sample stays clean.
demo: release
	@bash examples/demo.sh $(RELEASE) $(SCRATCH)

# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer, runs them all.
test:
	cmake -S . -B $(TEST) -DCMAKE_BUILD_TYPE=Debug -DTAMRIX_SANITIZE=ON >/dev/null
	cmake --build $(TEST) -j $(JOBS)
	cd $(TEST) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build scratch
