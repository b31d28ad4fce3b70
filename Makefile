# make test: install what is missing, configure, build, run every test.
# make run:  the same set-up, then start the main program.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run clean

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

clean:
	rm -rf $(BUILD_DIR)
