# The test runner of the factorial exercise, for Exercism's interface:
#   docker build -t factorial-test-runner .
#   docker run --rm --network none --read-only --tmpfs /tmp --tmpfs /run \
#       --security-opt seccomp=unconfined --security-opt apparmor=unconfined \
#       --security-opt systempaths=unconfined \
#       -v "$PWD/solution:/mnt/exercism-iteration" \
#       factorial-test-runner factorial /mnt/exercism-iteration/ /mnt/exercism-iteration/
# It runs as root only to hand each step of a check to a uid of its own;
# the three --security-opt let the checker make its bubblewrap sandboxes
# (see TEACHING.md).  bin/build-rootfs.sh builds the same root file system
# without a container engine.
FROM debian:bookworm-slim
COPY bin/image-packages /tmp/image-packages
RUN set -eu; \
    packages=$(grep -v '^#' /tmp/image-packages); \
    apt-get update; \
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $packages; \
    rm -rf /var/lib/apt/lists/* /tmp/image-packages
COPY bin/ /opt/test-runner/bin/
COPY checker/ /opt/test-runner/checker/
WORKDIR /opt/test-runner
ENTRYPOINT ["/opt/test-runner/bin/run.sh"]
