# Top-level driver over CMake.
BUILD    ?= build
SANBUILD ?= build-sanitize
FUZZBUILD ?= build-fuzz
MPIBUILD ?= build-mpi
FUZZ_SECONDS ?= 60
JOBS     ?= $(shell nproc)
PREFIX   ?= /usr/local

.PHONY: all test sanitize bench demo clean fuzz python format format-check mpi install man-check

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@if [ -f $(MPIBUILD)/CMakeCache.txt ]; then \
	  cmake --build $(MPIBUILD) -j $(JOBS) && \
	  ctest --test-dir $(MPIBUILD) --output-on-failure -L mpi; fi

# vqbreed and vqmate for cluster runs (mpirun -np R) into $(MPIBUILD), with
# their tests (needs libopenmpi-dev and openmpi-bin); `make test` runs
# those tests too once this build exists.
mpi:
	cmake -S . -B $(MPIBUILD) -DCMAKE_BUILD_TYPE=Release -DVQ_MPI=ON -DVQ_BENCH=OFF -DVQ_PYTHON=OFF
	cmake --build $(MPIBUILD) -j $(JOBS)

# The Python package vqtools into $(BUILD)/python (needs python3-dev,
# python3-numpy and pybind11-dev of the system's /usr/bin/python3). An
# existing $(BUILD) keeps its configuration; one configured before those
# packages were installed is told to look again.
python: $(BUILD)/CMakeCache.txt
	@grep -q '^VQ_PYTHON_BUILT:INTERNAL=ON' $(BUILD)/CMakeCache.txt || \
	  { echo "make python: $(BUILD) was configured without the Python package; install python3-dev," \
	         "python3-numpy and pybind11-dev, then run: cmake $(BUILD)"; exit 1; }
	cmake --build $(BUILD) -j $(JOBS) --target vqtools_python

sanitize:
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_SANITIZE=ON -DVQ_BENCH=OFF
	cmake --build $(SANBUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)

# Fuzzing of every input surface (clang with libFuzzer): builds the targets,
# makes the seed corpora and runs each target for FUZZ_SECONDS.
fuzz:
	cmake -S . -B $(FUZZBUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_FUZZ=ON -DVQ_BENCH=OFF
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run_fuzz.sh $(FUZZBUILD) $(FUZZ_SECONDS)

# The main job on the bundled photograph: training set, codebook, picture.
demo: all
	@mkdir -p out
	$(BUILD)/vqdata from-image data/camera.pgm out/camera.ts -f
	$(BUILD)/vqbreed -S256 -G2 -N20 -O out/camera.ts out/camera.cb
	@echo
	$(BUILD)/vqdata quantize data/camera.pgm out/camera.cb out/camera-vq.pgm -f
	@echo
	@echo "Codebook:            out/camera.cb"
	@echo "Reconstructed image: out/camera-vq.pgm"

# vqbreed, vqmate and vqdata into $(DESTDIR)$(PREFIX)/bin, their manual
# pages into $(DESTDIR)$(PREFIX)/share/man/man1 and the Python package (when
# it is built) where /usr/bin/python3 finds it for PREFIX (see
# CMakeLists.txt).
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The manual pages rendered with every warning as an error (needs groff).
man-check:
	@for page in man/*.1; do \
	  out=$$(groff -man -ww -z "$$page" 2>&1) || { echo "$$out"; exit 1; }; \
	  if [ -n "$$out" ]; then echo "$$page:"; echo "$$out"; exit 1; fi; \
	done; echo "man-check: $$(ls man/*.1 | wc -l) pages without warnings"

bench: all
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# Formats every C++ source of the tree with .clang-format; format-check
# (run by CI) fails on any source that is not so formatted.
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find modules ga vqbreed vqmate vqdata python tests bench -name '*.cpp' -o -name '*.h')
format:
	clang-format -i $(SOURCES)
format-check:
	clang-format --dry-run -Werror $(SOURCES)

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD) $(MPIBUILD) out
