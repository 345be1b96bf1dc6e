# Sourced by scenes_under_wine.sh: when each scene is on the screen, and which scene a picture
# shows.

# A row lasts 80 ms, an order 64 rows. Scene k is seen from order SceneStart[k] to the start of
# the next; the last one until its fade to black begins, at about order 29, row 4. The program
# ends at order 29, row 58, plus the three rows by which the picture lags the song.
SceneStart=(0 6 10 14 20 24 28)
RowMs=80
OrderMs=$((64 * RowMs))
LastSceneEndMs=$(((29 * 64 + 4) * RowMs))
SongMs=$(((29 * 64 + 58 + 3) * RowMs))

# The song time at fraction PERMILLE/1000 of scene K's time on the screen (K = 1..7), in ms.
scene_ms() {  # K PERMILLE
  local a=$((SceneStart[$1 - 1] * OrderMs)) b
  if [ "$1" -lt 7 ]; then b=$((SceneStart[$1] * OrderMs)); else b=$LastSceneEndMs; fi
  echo $((a + (b - a) * $2 / 1000))
}

# Where the references of each scene are taken, in 1/1000 of its time: spread around the
# middle, where the screenshots are looked at, so that a scene that moves a lot (a bright bar
# sweeping over the picture) is matched by one of them.
RefPermille=(200 275 350 425 500 575 650 725 800)

# A picture reduced to 32 x 20 pixels, one "r,g,b" line each (what the comparison works on).
signature() {  # PNG SIGFILE
  convert "$1" -scale '32x20!' -depth 8 txt:- |
    awk 'NR > 1 { c = $2; gsub(/[()]/, "", c); print c }' >"$2"
}

# Which scene a picture shows: its distance to each scene (to the nearest of that scene's
# references) and the nearest scene, as "nearest d1 d2 ... d7". References are named
# ref_K_P.sig. The distance, 0 (same) .. 100, is half the L1 distance of the colour histograms
# (8 levels a channel) and half the mean channel difference of 8 x 5 blocks: pictures of one
# scene share colours and layout roughly, whatever moves in them; other scenes differ in one.
classify() {  # SIGFILE REFSIG...
  awk '
    FNR == 1 { f++; n = FILENAME; sub(/.*\//, "", n); split(n, part, "_"); scene[f] = part[2]; i = 0 }
    {
      split($0, v, ","); x = i % 32; y = int(i / 32); i++
      H[f, int(v[1] / 32) "," int(v[2] / 32) "," int(v[3] / 32)]++
      bins[int(v[1] / 32) "," int(v[2] / 32) "," int(v[3] / 32)] = 1
      for (c = 1; c <= 3; c++) T[f, int(x / 4), int(y / 4), c] += v[c] / 16
    }
    END {
      for (r = 1; r <= 7; r++) best[r] = -1
      for (g = 2; g <= f; g++) {
        l1 = 0
        for (b in bins) { d = (H[1, b] - H[g, b]) / 640; l1 += d < 0 ? -d : d }
        s = 0
        for (bx = 0; bx < 8; bx++) for (by = 0; by < 5; by++) for (c = 1; c <= 3; c++) {
          d = T[1, bx, by, c] - T[g, bx, by, c]; s += d < 0 ? -d : d
        }
        dist = l1 * 25 + s / 120 / 255 * 50
        k = scene[g]
        if (best[k] < 0 || dist < best[k]) best[k] = dist
      }
      near = 0
      for (r = 1; r <= 7; r++) if (best[r] >= 0 && (near == 0 || best[r] < best[near])) near = r
      line = near
      for (r = 1; r <= 7; r++) line = line sprintf(" %.1f", best[r])
      print line
    }' "$@"
}
