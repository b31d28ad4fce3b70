# make test: install what is missing, configure, build, run every test.
# make run:  the same set-up, then start the main program.
# make fuzz: builds the tree with clang into build-fuzz/ and runs each fuzz target for FUZZ_SECONDS.
# make package: a release build (no sanitizers) into build-release/ and its Debian package there.
BUILD_DIR ?= build
RELEASE_BUILD_DIR ?= build-release
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run fuzz package clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/bin/Kiv ]; then \
		$(BUILD_DIR)/bin/Kiv; \
	else \
		echo "Nothing to run yet: the Kiv window is not part of this build. 'make test' runs the libraries' tests."; \
	fi

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKIV_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	# The whole tree, so that the clang build of every component is checked too.
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

package: deps
	cmake -S . -B $(RELEASE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(RELEASE_BUILD_DIR) -j $(JOBS)
	cd $(RELEASE_BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR) $(RELEASE_BUILD_DIR)
