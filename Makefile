# Set-up, build and test on a fresh Debian machine: `make test`, `make demo`.
BUILD      ?= build
ASAN_BUILD ?= build/asan
JOBS       ?= 2
DEB_PACKAGES = cmake g++ clang lld make libgtest-dev libgmock-dev libbenchmark-dev \
               libpugixml-dev libxlsxwriter-dev libncurses-dev locales \
               python3-ezdxf python3-openpyxl libdxflib-dev libclang-rt-14-dev libedit-dev libicu-dev libzip-dev \
               libreoffice-calc-nogui poppler-utils fonts-crosextra-carlito \
               tmux nano libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dejavu-core \
               python3-matplotlib

.PHONY: deps build test fuzz demo docs bench format clean

# Installs what is missing when run as root; otherwise only says what is missing.
deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installation de :$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else echo "Paquets manquants (à installer en root) :$$missing"; fi; \
	fi
	@# The terminal tests run velhost under a UTF-8 and a Latin-1 French locale.
	@if [ "$$(id -u)" = 0 ] && ! { locale -a 2>/dev/null | grep -qi '^fr_FR.utf-\?8$$' && \
	    locale -a 2>/dev/null | grep -qi '^fr_FR.iso-\?8859-\?1$$'; }; then \
	  sed -i -e 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' -e 's/^# *fr_FR ISO-8859-1/fr_FR ISO-8859-1/' \
	    /etc/locale.gen && locale-gen >/dev/null; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

test: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)
	$(MAKE) fuzz

# The fuzz and benchmark trees, named apart from the folders of the tree in $(BUILD).
FUZZ_BUILD ?= build/fuzz-tree
BENCH_BUILD ?= build/bench-tree

# A short bounded run of each reader's fuzz target (clang, libFuzzer) from its seeds.
FUZZ_SECONDS ?= 20
FUZZ_TARGETS = dxf_reader schedule_reader ini_reader registry_reader script_input project_record takeoff_rules plan
FUZZ_SEEDS_dxf_reader = tests/data/dxf/fuzz tests/data/dxf
FUZZ_SEEDS_script_input = tests/data/fuzz/script_input tests/apps/scripts tests/module/scripts
FUZZ_SEEDS_plan = tests/data/fuzz/plan tests/data/dxf
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	$(foreach t,$(FUZZ_TARGETS),mkdir -p $(FUZZ_BUILD)/corpus/$(t) && \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan_suppressions.txt \
	  $(FUZZ_BUILD)/bin/fuzz_$(t) -max_total_time=$(FUZZ_SECONDS) -max_len=32768 -timeout=10 -rss_limit_mb=2048 -artifact_prefix=$(FUZZ_BUILD)/ \
	  $(FUZZ_BUILD)/corpus/$(t) $(or $(FUZZ_SEEDS_$(t)),tests/data/fuzz/$(t)) &&) true

# The example project end to end, on copies of its files in $(BUILD)/demo.
demo: build
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cp examples/projet_vrd.dxf examples/VelaBordereau.xml $(BUILD)/demo/
	cd $(BUILD)/demo && ../bin/velhost --modules ../modules --profile profil \
	  --script ../../examples/demo.scr projet_vrd.dxf
	@echo
	@echo "Résultats de la démonstration, dans $(BUILD)/demo :"
	@echo "  projet_vrd.dxf         le dessin, avec les quantités des réseaux EP et EU et ses devis"
	@echo "  VelaBordereau.xml      le bordereau des prix mis à jour (PVC 315 du réseau EP à 72,50 € HT)"
	@echo "  VelaBordereau.xml.bak  le bordereau tel qu'il était avant le dernier enregistrement"
	@echo "  Devis.xlsx             le devis de tout le projet, une ligne par projet : DQE,"
	@echo "                         récapitulatif, BPU, DQE à compléter par les entreprises"
	@echo "  Devis - contrôle.xlsx  les lignes à vérifier, l'origine des quantités, les montants"
	@echo "  Devis.csv              les lignes du devis pour un autre programme"
	@echo "  Devis 2.xlsx, Devis 2 - contrôle.xlsx, Devis 2.csv : le devis du seul réseau EU"
	@echo "  projet_vrd plan.pdf, .svg, .png  le plan du dessin : réseaux, voie, parking, légende"
	@# The second example: a drawing from another CAD program, taken off by its rules.
	mkdir -p $(BUILD)/demo/calques
	cp examples/calques/residence_acacias.dxf $(BUILD)/demo/calques/origine.dxf
	cp examples/calques/residence_acacias.dxf examples/calques/residence_acacias.regles \
	  examples/VelaBordereau.xml $(BUILD)/demo/calques/
	cd $(BUILD)/demo/calques && ../../bin/velhost --modules ../../modules --profile profil \
	  --script ../../../examples/calques/demo.scr residence_acacias.dxf
	cmp -s examples/calques/residence_acacias.dxf $(BUILD)/demo/calques/origine.dxf
	@echo
	@echo "Résultats de la seconde démonstration, dans $(BUILD)/demo/calques :"
	@echo "  origine.dxf               le dessin tel que l'autre logiciel l'a laissé (inchangé)"
	@echo "  residence_acacias.dxf     le même, métré : données de réseau, quantités de voirie, devis"
	@echo "  residence_acacias.regles  les règles de métré par calques et par blocs"
	@echo "  Devis.xlsx, Devis - contrôle.xlsx, Devis.csv : le devis de tout le projet"

# The README's pictures, made again by the demo (dated by the last commit, so that they
# change only with what they show): the plan of the example and the first page of its DQE
# as LibreOffice prints it.
docs:
	SOURCE_DATE_EPOCH=$$(git log -1 --format=%ct) $(MAKE) demo
	mkdir -p docs
	cp "$(BUILD)/demo/projet_vrd plan.png" docs/plan_projet_vrd.png
	cd $(BUILD)/demo && soffice -env:UserInstallation=file://$(abspath $(BUILD))/lo-profil --headless \
	  --convert-to pdf Devis.xlsx >/dev/null
	pdftoppm -png -r 80 -f 1 -l 1 -singlefile $(BUILD)/demo/Devis.pdf docs/devis-dqe-page1

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVEL_BENCH=ON
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	@for b in $(BENCH_BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

# One style for all the C++ sources (.clang-format; Debian package clang-format).
format:
	git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
