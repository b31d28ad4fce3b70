# make test: install what is missing, configure, build everything (the tests included) into build/ and run
#            every test.
# make run:  the same set-up, builds the Kiv window and what it loads alone and starts it on the demo bench.
# make fuzz: builds the tree but its tests with clang into build-fuzz/ and runs each fuzz target for
#            FUZZ_SECONDS.
# make tsan: builds the many-bridges enumeration test, the FX3 enumeration beside a busy channel, the
#            channels of one FX3 used by threads at once and the window's worker-thread tests with
#            ThreadSanitizer into build-tsan/ and runs them.
# make package: a release build (no sanitizers) of the tree but its tests into build-release/ and its Debian
#            package there.
BUILD_DIR ?= build
RELEASE_BUILD_DIR ?= build-release
FUZZ_BUILD_DIR ?= build-fuzz
TSAN_BUILD_DIR ?= build-tsan
FUZZ_SECONDS ?= 20
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run fuzz tsan package clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_BUILD_TESTS=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Kiv on the demo bench of settings/ (two FT2232H base boards, one FX3 module). On real boards:
# build/bin/Kiv without KIV_BENCH. Only the window and what it loads are built: the tests can wait.
DEMO_BENCH ?= $(CURDIR)/settings/DemoBench.json
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target Kiv CypressFx3Image
	KIV_BENCH=$(DEMO_BENCH) $(BUILD_DIR)/bin/Kiv

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKIV_FUZZ=ON -DKIV_BUILD_TESTS=OFF \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	# Every component, so that their clang build is checked too; the tests are built by make test.
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

tsan: deps
	cmake -S . -B $(TSAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=OFF -DKIV_TSAN=ON
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target ModuleEnumerationLoadTests \
		ZandrelEnumerationBesideChannelTests ZandrelSharedDeviceTests GuiCoreWorkerTests CypressFx3Image
	# Any report fails the run: the first one ends the program.
	cd $(TSAN_BUILD_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --output-on-failure -L Tsan

# Everything that ships, built as it ships (warnings are errors here too); the tests are built by make test.
package: deps
	cmake -S . -B $(RELEASE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DKIV_BUILD_TESTS=OFF
	cmake --build $(RELEASE_BUILD_DIR) -j $(JOBS)
	cd $(RELEASE_BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR) $(TSAN_BUILD_DIR) $(RELEASE_BUILD_DIR)
