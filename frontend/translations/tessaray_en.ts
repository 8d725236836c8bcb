<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>tessaray::AnalysisWindow</name>
    <message>
        <source>PNG 画像 (*.png);;SVG 画像 (*.svg)</source>
        <translation>PNG image (*.png);;SVG image (*.svg)</translation>
    </message>
    <message>
        <source>エネルギー Energy (keV)</source>
        <translation>Energy (keV)</translation>
    </message>
    <message>
        <source>フルエンス / 入射フルエンス (0.5 keV ごと)   帯 = ± 1 標準不確かさ</source>
        <translation>Fluence / incident fluence (per 0.5 keV)   band = ± 1 standard uncertainty</translation>
    </message>
    <message>
        <source>一次線 Primary</source>
        <translation>Primary</translation>
    </message>
    <message>
        <source>散乱線 Scatter</source>
        <translation>Scatter</translation>
    </message>
    <message>
        <source>合計 Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>深さを選んで「描画」を押してください</source>
        <translation>Choose a depth and press &quot;Draw&quot;</translation>
    </message>
    <message>
        <source>スペクトル解析&#x3000;Spectrum analysis</source>
        <translation>Spectrum analysis</translation>
    </message>
    <message>
        <source>± は標準不確かさ（1 標準偏差, k = 1）を表します。  ± : one standard uncertainty (k = 1).</source>
        <translation>± : one standard uncertainty (one standard deviation, k = 1).</translation>
    </message>
    <message>
        <source>真のフルエンス (飛程長推定) True fluence:</source>
        <translation>True fluence (track-length estimate):</translation>
    </message>
    <message>
        <source>描画 Draw</source>
        <translation>Draw</translation>
    </message>
    <message>
        <source>表を CSV で保存… Table</source>
        <translation>Save table as CSV…</translation>
    </message>
    <message>
        <source>解析グラフを保存… Analysis plot</source>
        <translation>Save analysis plot…</translation>
    </message>
    <message>
        <source>ビューアのグラフを保存… Viewer plot</source>
        <translation>Save viewer plot…</translation>
    </message>
    <message>
        <source>結果ファイル: （まだ読み込まれていません） no result file read yet</source>
        <translation>Result file: none read yet</translation>
    </message>
    <message>
        <source>結果ファイル Result file: %1</source>
        <translation>Result file: %1</translation>
    </message>
    <message>
        <source>解析できません。 Analysis failed: </source>
        <translation>Analysis failed: </translation>
    </message>
    <message>
        <source>付随ファイル %1 あり: 不確かさはバッチ法（10 バッチ）。真のフルエンスの値も表示します。</source>
        <translation>Companion file %1 found: uncertainties by the batch method (10 batches); the true fluence is shown as well.</translation>
    </message>
    <message>
        <source>付随ファイル (.json) がありません: 真のフルエンスは表示できず、不確かさは計数のポアソン統計によります。 Companion file missing: counts only, Poisson uncertainties.</source>
        <translation>Companion file (.json) missing: the true fluence cannot be shown, and the uncertainties follow the Poisson statistics of the counts.</translation>
    </message>
    <message>
        <source>付随ファイルがないため真のフルエンスを描けません (companion file missing)</source>
        <translation>The true fluence cannot be drawn: the companion file is missing</translation>
    </message>
    <message>
        <source>真のフルエンス True fluence   depth = %1 cm</source>
        <translation>True fluence   depth = %1 cm</translation>
    </message>
    <message>
        <source>保存する解析結果がありません。</source>
        <translation>Nothing to save.</translation>
    </message>
    <message>
        <source>通常のファイルではないため上書きできません。</source>
        <translation>Not a regular file: it cannot be replaced.</translation>
    </message>
    <message>
        <source>表を保存できません。</source>
        <translation>The table cannot be saved.</translation>
    </message>
    <message>
        <source>ファイル名は .png か .svg で終えてください。</source>
        <translation>The file name must end in .png or .svg.</translation>
    </message>
    <message>
        <source>ビューアのグラフがありません。</source>
        <translation>The viewer plot cannot be saved.</translation>
    </message>
    <message>
        <source>グラフを保存できません。</source>
        <translation>The plot cannot be saved.</translation>
    </message>
    <message>
        <source>表を CSV で保存 Save table</source>
        <translation>Save table as CSV</translation>
    </message>
    <message>
        <source>ビューアのグラフを保存 Save viewer plot</source>
        <translation>Save viewer plot</translation>
    </message>
    <message>
        <source>解析グラフを保存 Save analysis plot</source>
        <translation>Save analysis plot</translation>
    </message>
    <message>
        <source>解析 Analysis</source>
        <translation>Analysis</translation>
    </message>
    <message>
        <source>不確かさ付きの解析ウィンドウを開きます (Ctrl+Shift+A)</source>
        <translation>Opens the analysis window with uncertainties (Ctrl+Shift+A)</translation>
    </message>
    <message>
        <source>解析ウィンドウを開く Analysis…</source>
        <translation>Open the analysis window…</translation>
    </message>
    <message>
        <source>このグラフを保存 (PNG/SVG)… Save plot</source>
        <translation>Save this plot (PNG/SVG)…</translation>
    </message>
    <message>
        <source>対数目盛</source>
        <translation>Log scale</translation>
    </message>
    <message>
        <source>全体表示</source>
        <translation>Whole view</translation>
    </message>
    <message>
        <source>ドラッグした範囲を拡大します。ダブルクリックまたはこのボタンで全体に戻ります。</source>
        <translation>Drag a rectangle to zoom in; double-click or press this button to see the whole plot again.</translation>
    </message>
    <message>
        <source>比較に追加</source>
        <translation>Add to comparison</translation>
    </message>
    <message>
        <source>選んだ深さの合計スペクトルを比較用に重ねて描きます</source>
        <translation>Overlays the total spectrum of the chosen depth for comparison</translation>
    </message>
    <message>
        <source>選んだ比較を削除</source>
        <translation>Remove the chosen comparison</translation>
    </message>
    <message>
        <source>比較をすべて消去</source>
        <translation>Clear all comparisons</translation>
    </message>
    <message>
        <source>エネルギー %1 keV   値 %2</source>
        <translation>Energy %1 keV   value %2</translation>
    </message>
    <message>
        <source>付随ファイルがないため比較に追加できません</source>
        <translation>Cannot be compared: the companion file is missing</translation>
    </message>
    <message>
        <source>%1  深さ %2 cm</source>
        <translation>%1  depth %2 cm</translation>
    </message>
    <message>
        <source>数値の出所… Sources</source>
        <translation>Sources of the figures…</translation>
    </message>
    <message>
        <source>計数則・真のフルエンス・管球スペクトルの違いと、どの値を使うかの説明を表示します</source>
        <translation>Shows how the counting rule, the true fluence and the tube spectrum differ, and which figures to use</translation>
    </message>
    <message>
        <source>スペクトルの値 Spectra figures</source>
        <translation>Spectra figures</translation>
    </message>
    <message>
        <source>線量 Dosimetry</source>
        <translation>Dosimetry</translation>
    </message>
    <message>
        <source> 桁</source>
        <translation> decades</translation>
    </message>
    <message>
        <source>対数目盛で、最大値から何桁下まで表示するか (帯はこの範囲で切ります)</source>
        <translation>On the logarithmic scale, how many decades below the largest value are shown (bands are cut at the range)</translation>
    </message>
    <message>
        <source>数値の出所 Sources</source>
        <translation>Sources</translation>
    </message>
    <message>
        <source>強制検出 Forced detection   depth = %1 cm</source>
        <translation>Forced detection   depth = %1 cm</translation>
    </message>
    <message>
        <source>  強制検出</source>
        <translation>  forced detection</translation>
    </message>
</context>
<context>
    <name>tessaray::CoefficientTable</name>
    <message>
        <source>係数ファイル %1 が見つかりません</source>
        <translation>Coefficient file %1 not found</translation>
    </message>
    <message>
        <source>係数ファイル %1 を正しく読み込めません</source>
        <translation>Coefficient file %1 cannot be read correctly</translation>
    </message>
    <message>
        <source>Tessaray: %1 は作業フォルダにないため、インストール先の %2 を使用します</source>
        <translation>Tessaray: %1 is not in the working folder; the installed %2 is used</translation>
    </message>
</context>
<context>
    <name>tessaray::DoseTable</name>
    <message>
        <source>出所
Source</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>入射スペクトルの線質 Beam quality (%1):  HVL1 = %2 mm Al,  HVL2 = %3 mm Al,  均等度 h = %4,  平均エネルギー mean = %5 keV,  実効エネルギー effective = %6 keV</source>
        <translation>Beam quality of the incident spectrum (%1):  HVL1 = %2 mm Al,  HVL2 = %3 mm Al,  homogeneity coefficient h = %4,  mean energy = %5 keV,  effective energy = %6 keV</translation>
    </message>
    <message>
        <source>付随ファイルに線量の集計 (形式 3) がないため、線量の値はありません。 No dosimetric figures: the companion file holds no dosimetric sums (format 3).</source>
        <translation>No dosimetric figures: the companion file holds no dosimetric sums (format 3).</translation>
    </message>
    <message>
        <source>カーマは光子自身のエネルギーの μen/ρ による (入射フルエンス 1 光子/cm² 当たり keV/g)。 Kerma at each photon&apos;s own energy (keV/g per photon/cm² incident).</source>
        <translation>Kerma with μen/ρ at each photon&apos;s own energy (keV/g per photon/cm² incident).</translation>
    </message>
    <message>
        <source>%1 は係数表のエネルギー吸収係数が正の数でない行があるため求められません (利用不可): %2 %1 is not available (n/a): an energy-absorption coefficient of the table is not positive: %2</source>
        <translation>%1 is not available (n/a): an energy-absorption coefficient of the table is not positive: %2</translation>
    </message>
    <message>
        <source>利用不可 n/a</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>この値は利用できません: 計算でこのカーマを求められませんでした。</source>
        <translation>Not available: the run could not form this kerma.</translation>
    </message>
    <message>
        <source>強制検出で計算した結果です: 値に * の付いたものは強制検出 (不確かさが小さいほう) の値で、ツールチップに真のフルエンスの値と両者の差の z を示します。 A run with forced detection: figures marked * are forced detection&apos;s (the smaller uncertainty); their tooltip gives the true-fluence figure and the z of the two.</source>
        <translation>A run with forced detection: figures marked * are forced detection&apos;s (the smaller uncertainty); their tooltip gives the true-fluence figure and the z of the two.</translation>
    </message>
    <message>
        <source>強制検出 forced detection の値です (不確かさが小さいため)。
z (強制検出 − 真のフルエンス) = %1
強制検出 forced detection: %2
真のフルエンス true fluence: %3</source>
        <translation>Forced detection&apos;s figure (the smaller uncertainty).
z (forced detection − true fluence) = %1
Forced detection: %2
True fluence: %3</translation>
    </message>
</context>
<context>
    <name>tessaray::EngineLaunch</name>
    <message>
        <source>計算プログラム Corvane が見つかりません</source>
        <translation>The simulation program Corvane was not found</translation>
    </message>
    <message>
        <source>Corvane を実行する端末プログラムが見つかりません</source>
        <translation>No terminal program was found to run Corvane in</translation>
    </message>
    <message>
        <source>端末プログラムを起動できません</source>
        <translation>The terminal program could not be started</translation>
    </message>
    <message>
        <source>計算が異常終了しました。Enter キーを押すとこの画面を閉じます。</source>
        <translation>The calculation ended abnormally. Press Enter to close this window.</translation>
    </message>
</context>
<context>
    <name>tessaray::FigureCaptions</name>
    <message>
        <source>換算係数
(比の和)
ratio of sums</source>
        <translation>Conversion factor
D / K
(ratio of sums)</translation>
    </message>
    <message>
        <source>換算係数
(比の平均)
mean of ratios</source>
        <translation>Conversion factor
D / K
(mean of ratios)</translation>
    </message>
    <message>
        <source>空気カーマ
(入射に対する比)
K / K incident</source>
        <translation>Air kerma
(relative to incident)
K / K incident</translation>
    </message>
    <message>
        <source>散乱/一次
カーマ比
S/P</source>
        <translation>Scatter-to-primary
kerma ratio
S/P</translation>
    </message>
    <message>
        <source>(一次+散乱)/一次
カーマ比
(P+S)/P</source>
        <translation>Total-to-primary
kerma ratio
(P+S)/P</translation>
    </message>
    <message>
        <source>平均エネルギー
(フルエンス)
keV</source>
        <translation>Mean energy
(fluence-weighted)
keV</translation>
    </message>
    <message>
        <source>計数 counts</source>
        <translation>counts</translation>
    </message>
    <message>
        <source>真のフルエンス true</source>
        <translation>true fluence</translation>
    </message>
    <message>
        <source>入射 Incident</source>
        <translation>Incident</translation>
    </message>
    <message>
        <source>組織/空気
(カーマ)
D_tissue/K_air</source>
        <translation>Tissue / air
(kerma)
D_tissue/K_air</translation>
    </message>
    <message>
        <source>水/空気
(カーマ)
D_water/K_air</source>
        <translation>Water / air
(kerma)
D_water/K_air</translation>
    </message>
    <message>
        <source>空気カーマ
(入射フルエンス当たり)
K_air keV/g</source>
        <translation>Air kerma
(per incident fluence)
K_air keV/g</translation>
    </message>
    <message>
        <source>水カーマ
(入射フルエンス当たり)
K_water keV/g</source>
        <translation>Water kerma
(per incident fluence)
K_water keV/g</translation>
    </message>
    <message>
        <source>後方散乱係数
(水カーマ)
BSF_w</source>
        <translation>Backscatter factor
(water kerma)
BSF_w</translation>
    </message>
    <message>
        <source>後方散乱係数
(空気カーマ)
BSF_air</source>
        <translation>Backscatter factor
(air kerma)
BSF_air</translation>
    </message>
    <message>
        <source>深部線量 水
(表面円板比)
K_w / K_w disc</source>
        <translation>Depth dose, water
(to the surface disc)
K_w / K_w disc</translation>
    </message>
    <message>
        <source>深部線量 組織
(表面円板比)
K_t / K_t disc</source>
        <translation>Depth dose, tissue
(to the surface disc)
K_t / K_t disc</translation>
    </message>
    <message>
        <source>深部線量 水
(0 cm 球比)
K_w / K_w 0 cm</source>
        <translation>Depth dose, water
(to the 0 cm sphere)
K_w / K_w 0 cm</translation>
    </message>
    <message>
        <source>深部線量 組織
(0 cm 球比)
K_t / K_t 0 cm</source>
        <translation>Depth dose, tissue
(to the 0 cm sphere)
K_t / K_t 0 cm</translation>
    </message>
    <message>
        <source>散乱/一次
(水カーマ)
S/P</source>
        <translation>Scatter / primary
(water kerma)
S/P</translation>
    </message>
    <message>
        <source>表面円板 Disc</source>
        <translation>Surface disc</translation>
    </message>
    <message>
        <source>後方散乱線
平均エネルギー
keV backscatter</source>
        <translation>Backscattered beam
mean energy
keV</translation>
    </message>
    <message>
        <source>計数則 counting rule</source>
        <translation>counting rule</translation>
    </message>
    <message>
        <source>真のフルエンス true fluence</source>
        <translation>true fluence</translation>
    </message>
    <message>
        <source>管球スペクトル tube spectrum</source>
        <translation>tube spectrum</translation>
    </message>
    <message>
        <source>真のフルエンス: 付随ファイル (.json) の飛程長推定。球の中の飛程の長さの和を球の体積で割ったもので、フルエンスの定義そのものです。不確かさは 10 バッチのばらつき (1 標準偏差)。線量と後方散乱係数にはこの値を使ってください。
True fluence: the companion file&apos;s track-length estimate, the photons&apos; path length inside the sphere over its volume, which is the fluence by definition; u from the spread of 10 batches. Use it for kerma, dose and backscatter factors.</source>
        <translation>True fluence: the companion file&apos;s track-length estimate, the photons&apos; path length inside the sphere over its volume, which is the fluence by definition; u from the spread of 10 batches. Use it for kerma, dose and backscatter factors.</translation>
    </message>
    <message>
        <source>管球スペクトル: 計算したＸ線管のスペクトルそのもの (モンテカルロではないため不確かさは 0)。
Tube spectrum: the computed X-ray tube spectrum itself; not Monte Carlo, so its u is 0.</source>
        <translation>Tube spectrum: the computed X-ray tube spectrum itself; not Monte Carlo, so its u is 0.</translation>
    </message>
    <message>
        <source>&lt;b&gt;どの数値を信じるか Which number to believe&lt;/b&gt;&lt;br&gt;同じ量でも出所により値が違い、計数則と真のフルエンスの差は数十 % になります (例: 80 kV、2.5 mm Al、照射野 20 cm の空気カーマ (入射に対する比) は 0 cm で 1.615 と 1.374、20 cm で 0.060 と 0.037)。線量、カーマ、後方散乱係数には真のフルエンスの値を使ってください。計数則は結果ファイルがいつも守ってきた数え方で、これまでの結果と比べるためのものです。&lt;br&gt;The same quantity differs by its source: the counting rule and the true fluence differ by tens of per cent (80 kV, 2.5 mm Al, 20 cm field: K / K incident 1.615 against 1.374 at 0 cm, 0.060 against 0.037 at 20 cm). Use the true fluence for dose, kerma and backscatter factors; the counting rule is the rule result files have always kept, to compare with earlier results.</source>
        <translation>&lt;b&gt;Which number to believe&lt;/b&gt;&lt;br&gt;The same quantity differs by its source: the counting rule and the true fluence differ by tens of per cent (80 kV, 2.5 mm Al, 20 cm field: K / K incident 1.615 against 1.374 at 0 cm, 0.060 against 0.037 at 20 cm). Use the true fluence for dose, kerma and backscatter factors; the counting rule is the rule result files have always kept, to compare with earlier results.</translation>
    </message>
    <message>
        <source>計数則: 結果ファイル (.csv) の計数。飛行の延長線が球に交わり、球の中心を通る 3 平面のどれかを横切るか球の中で終わる飛行を 1 回と数えます。フルエンスではありません (球の中で散乱した光子は 2 回、球に触れない飛行も数えられます)。不確かさは付随ファイルがあれば 10 バッチのばらつき、なければポアソン統計。
Counting rule: the counts of the result file. A flight counts once when its line meets the sphere and it crosses one of the sphere&apos;s three central planes or ends inside it. Not the fluence: a photon scattered inside the sphere counts twice, and flights that never touch it count. Its u: the spread of 10 batches with a companion file, Poisson statistics without.</source>
        <translation>Counting rule: the counts of the result file. A flight counts once when its line meets the sphere and it crosses one of the sphere&apos;s three central planes or ends inside it. Not the fluence: a photon scattered inside the sphere counts twice, and flights that never touch it count. Its u: the spread of 10 batches with a companion file, Poisson statistics without.</translation>
    </message>
    <message>
        <source>強制検出 forced detection</source>
        <translation>forced detection</translation>
    </message>
    <message>
        <source>強制検出: Corvane --forced で計算した場合の付随ファイルの値。同じ光子履歴の各衝突で、次の飛行が球や円板に与える寄与の期待値を数えた散乱線と、計算で求めた一次線 (exact primary) の和です。真のフルエンスと同じ量を推定し、不確かさが小さいほうを表に示します (100 バッチのばらつき)。両者の差の z も表示します。
Forced detection: from a run with Corvane --forced. The scatter is the expected contribution of the next flight at every collision of the same histories, the primary is computed (exact primary). It estimates the same quantities as the true fluence; the table shows whichever has the smaller u (spread of 100 batches), with the z of their difference.</source>
        <translation>Forced detection: from a run with Corvane --forced. The scatter is the expected contribution of the next flight at every collision of the same histories, the primary is computed (exact primary). It estimates the same quantities as the true fluence; the table shows whichever has the smaller u (spread of 100 batches), with the z of their difference.</translation>
    </message>
</context>
<context>
    <name>tessaray::Form1</name>
    <message>
        <source>散乱線を含むＸ線の 空気カーマ・物質吸収線量変換係数</source>
        <translation>Air kerma to absorbed dose conversion factors</translation>
    </message>
    <message>
        <source>以下の照射条件などを設定して下さい</source>
        <translation>Set the irradiation conditions below</translation>
    </message>
    <message>
        <source>管電圧 (Max=150)</source>
        <translation>Tube voltage (Max=150)</translation>
    </message>
    <message>
        <source>ターゲット角度</source>
        <translation>Target angle</translation>
    </message>
    <message>
        <source>固有ろ過</source>
        <translation>Inherent filtration</translation>
    </message>
    <message>
        <source>Al フィルタ</source>
        <translation>Al filter</translation>
    </message>
    <message>
        <source>Cu フィルタ</source>
        <translation>Cu filter</translation>
    </message>
    <message>
        <source>照射野直径（円形照射野）</source>
        <translation>Field diameter (circular)</translation>
    </message>
    <message>
        <source>ファントムサイズ</source>
        <translation>Phantom size</translation>
    </message>
    <message>
        <source>60 cmφ× 30 cm厚</source>
        <translation>60 cmφ × 30 cm</translation>
    </message>
    <message>
        <source>焦点 - 表面間距離</source>
        <translation>Focus-surface distance</translation>
    </message>
    <message>
        <source>70 cm 一定</source>
        <translation>70 cm, fixed</translation>
    </message>
    <message>
        <source>検出器 (カウンター)</source>
        <translation>Detectors (counters)</translation>
    </message>
    <message>
        <source>1 cmφの球面</source>
        <translation>Spheres of 1 cm φ</translation>
    </message>
    <message>
        <source>検出器の深さ</source>
        <translation>Detector depths</translation>
    </message>
    <message>
        <source>モンテカルロシミュレーション</source>
        <translation>Monte Carlo simulation</translation>
    </message>
    <message>
        <source>単位面積当たりの入射光子数</source>
        <translation>Incident photons per unit area</translation>
    </message>
    <message>
        <source>結果保存ファイル名</source>
        <translation>Result file name</translation>
    </message>
    <message>
        <source>拡張子なしで入力</source>
        <translation>without extension</translation>
    </message>
    <message>
        <source>高電圧整流方式</source>
        <translation>High-voltage generator</translation>
    </message>
    <message>
        <source>定電圧</source>
        <translation>Constant</translation>
    </message>
    <message>
        <source>三相12ピーク</source>
        <translation>3φ 12-peak</translation>
    </message>
    <message>
        <source>単相全波</source>
        <translation>1-phase</translation>
    </message>
    <message>
        <source>Ｘ線スペクトル近似計算式</source>
        <translation>X-ray spectrum formula</translation>
    </message>
    <message>
        <source>ファントム材質</source>
        <translation>Phantom material</translation>
    </message>
    <message>
        <source>水</source>
        <translation>Water</translation>
    </message>
    <message>
        <source>軟部組織 (ICRU)</source>
        <translation>Soft tissue (ICRU)</translation>
    </message>
    <message>
        <source>条件設定 OK</source>
        <translation>Set conditions OK</translation>
    </message>
    <message>
        <source>シミュレーション Go</source>
        <translation>Simulation Go</translation>
    </message>
    <message>
        <source>計算結果を見る</source>
        <translation>View results</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>入力されていない項目があります</source>
        <translation>Some entries are empty</translation>
    </message>
    <message>
        <source> 管電圧が最大値を超えています </source>
        <translation> The tube voltage exceeds the maximum </translation>
    </message>
    <message>
        <source> 照射野がファントムサイズを超えています </source>
        <translation> The field is larger than the phantom </translation>
    </message>
    <message>
        <source> %1に負の値は入力できません </source>
        <translation> %1: a negative value is not allowed </translation>
    </message>
    <message>
        <source> ターゲット角度は 0 より大きく 90 より小さい値にして下さい </source>
        <translation> The target angle must be greater than 0 and less than 90 </translation>
    </message>
    <message>
        <source> 結果保存ファイル名が長すぎます（UTF-8 で %1 バイトまで: 半角英数字 %1 文字、全角・半角カナ %2 文字） </source>
        <translation> The result file name is too long (at most %1 bytes in UTF-8: %1 ASCII letters or digits, %2 Japanese characters) </translation>
    </message>
    <message>
        <source> %1には数値を入力して下さい </source>
        <translation> %1: please enter a number </translation>
    </message>
    <message>
        <source> 管電圧が 0.5 kV 未満では光子が発生しません </source>
        <translation> Below a tube voltage of 0.5 kV no photons are produced </translation>
    </message>
    <message>
        <source> 照射野直径が 0 では光子が入射しません </source>
        <translation> With a field diameter of 0 no photons enter the phantom </translation>
    </message>
    <message>
        <source> 照射野に入射する光子数が 1 個未満では計算できません </source>
        <translation> Fewer than one photon enters the field: nothing to calculate </translation>
    </message>
    <message>
        <source> 結果ファイル「%1」はすでにあります。計算すると上書きされます。続けてもいいですか？ </source>
        <translation> The result file &quot;%1&quot; already exists and will be overwritten by the calculation. Continue? </translation>
    </message>
    <message>
        <source>管電圧</source>
        <translation>Tube voltage</translation>
    </message>
    <message>
        <source>照射野直径</source>
        <translation>Field diameter</translation>
    </message>
    <message>
        <source>計算が終了しました</source>
        <translation>The calculation has finished</translation>
    </message>
    <message>
        <source>結果を開く</source>
        <translation>Open the result</translation>
    </message>
    <message>
        <source>%1 を計算結果ビューアで開きます</source>
        <translation>Opens %1 in the result viewer</translation>
    </message>
    <message>
        <source> %1の値が大きすぎます（単精度の実数の最大値 %2 を超えます） </source>
        <translation> %1 is too large: a value may not exceed %2, the largest single-precision real </translation>
    </message>
    <message>
        <source> 単位面積当たりの入射光子数が多すぎます（照射野 %1 cm、管電圧 %2 kV では %3 /cm2 以上で、エネルギービン 1 つの光子ヒストリー数が上限の %4 を超えます） </source>
        <translation> Too many incident photons per unit area: with a %1 cm field at %2 kV, %3 /cm2 or more put more than %4 photon histories, the most one energy bin can count, into some energy bin </translation>
    </message>
    <message>
        <source>強制検出 (forced detection)</source>
        <translation>Forced detection</translation>
    </message>
    <message>
        <source>Corvane を --forced で起動します: 同じ計算の中で強制検出 (各衝突で、次の飛行が球と表面円板に与える寄与の期待値を数える方法) も行い、散乱線のスペクトルと線量の値を小さい不確かさで求めます。結果ファイル (.csv) は変わらず、付随ファイル (.json) に行が加わります。光子 1 個当たりの計算時間は長くなります。</source>
        <translation>Starts Corvane with --forced: the same run also scores forced detection (at every collision, the expected contribution of the next flight to the spheres and the entrance disc), which gives the scattered spectra and the dosimetric figures a smaller uncertainty. The result file (.csv) is unchanged; the companion file (.json) gets extra rows. Each photon history takes longer.</translation>
    </message>
</context>
<context>
    <name>tessaray::Form2</name>
    <message>
        <source>ファイルを選んで下さい</source>
        <translation>Please select a file</translation>
    </message>
    <message>
        <source>ファイルが正しく読み込めません</source>
        <translation>The file cannot be read correctly</translation>
    </message>
    <message>
        <source> このファイルを削除してもいいですか？&#x3000;</source>
        <translation> Delete this file? </translation>
    </message>
    <message>
        <source>ファイルを削除できません</source>
        <translation>The file cannot be deleted</translation>
    </message>
    <message>
        <source>Ｘ線スペクトル&#x3000;&#x3000;空気カーマ - 軟部組織吸収線量 換算係数</source>
        <translation>X-ray spectra    Air kerma to soft-tissue absorbed dose conversion factors</translation>
    </message>
    <message>
        <source>真のフルエンスを表示</source>
        <translation>Show the true fluence</translation>
    </message>
    <message>
        <source>スペクトルを CSV で保存…</source>
        <translation>Save spectra as CSV…</translation>
    </message>
    <message>
        <source>表示中のスペクトル（計数則または真のフルエンス）を不確かさとともに CSV で保存します</source>
        <translation>Saves the spectra shown (counting rule or true fluence) with their uncertainties as CSV</translation>
    </message>
    <message>
        <source>結果ファイルを読み込むと、付随ファイルの真のフルエンスを表示できます</source>
        <translation>Read a result file to show the true fluence of its companion file</translation>
    </message>
    <message>
        <source>解析できないため、真のフルエンスは表示できません: %1</source>
        <translation>The true fluence cannot be shown because the analysis failed: %1</translation>
    </message>
    <message>
        <source>付随ファイル (.json) がないため、真のフルエンスは表示できません</source>
        <translation>The true fluence cannot be shown: the companion file (.json) is missing</translation>
    </message>
    <message>
        <source>付随ファイルの真のフルエンス（飛程長推定）を ± 1 標準不確かさの帯とともに描きます</source>
        <translation>Draws the true fluence of the companion file (track-length estimate) with a band of ± 1 standard uncertainty</translation>
    </message>
    <message>
        <source>結果ファイルの計数 (計数則) による換算係数 (比の平均)。真のフルエンスによる値は解析ウィンドウ (Ctrl+Shift+A) にあります。</source>
        <translation>Conversion factor (mean of ratios) from the counts of the result file (counting rule). The figures by the true fluence are in the analysis window (Ctrl+Shift+A).</translation>
    </message>
    <message>
        <source>付随ファイルの強制検出による真のフルエンス（計算した一次線と強制検出の散乱線）を ± 1 標準不確かさの帯とともに描きます</source>
        <translation>Draws the companion file&apos;s fluence by forced detection (the computed primary and the forced scatter) with its band of ± 1 standard uncertainty</translation>
    </message>
</context>
<context>
    <name>tessaray::Form3</name>
    <message>
        <source>モンテカルロシミュレーションを用いた</source>
        <translation>By Monte Carlo simulation:</translation>
    </message>
    <message>
        <source>ファントム内における散乱線を含むＸ線スペクトル および</source>
        <translation>X-ray spectra including scatter in a phantom, and</translation>
    </message>
    <message>
        <source>そのスペクトルを基にした 空気カーマ・物質吸収線量変換係数 の計算</source>
        <translation>air kerma to absorbed dose conversion factors from them</translation>
    </message>
    <message>
        <source>左図に示すファントム内に設置した</source>
        <translation>Energy spectra of primary and</translation>
    </message>
    <message>
        <source>直径 1 cm の球面を通過する一次線</source>
        <translation>scattered photons crossing 1 cm</translation>
    </message>
    <message>
        <source>および散乱線光子のエネルギー</source>
        <translation>spheres in the phantom shown</translation>
    </message>
    <message>
        <source>スペクトルを計算</source>
        <translation>on the left</translation>
    </message>
    <message>
        <source>（モンテカルロシミュレーション）</source>
        <translation>(Monte Carlo simulation)</translation>
    </message>
    <message>
        <source>各点における</source>
        <translation>At each point, the air kerma to</translation>
    </message>
    <message>
        <source>散乱線を含むＸ線束の</source>
        <translation>soft-tissue absorbed dose conversion</translation>
    </message>
    <message>
        <source>空気カーマ・軟部組織吸収線量変換係数を算出</source>
        <translation>factors of the X-ray beam with scatter</translation>
    </message>
</context>
<context>
    <name>tessaray::RunParameterFile</name>
    <message>
        <source>条件ファイル B2F.dat を書き込めません</source>
        <translation>The conditions file B2F.dat cannot be written</translation>
    </message>
</context>
<context>
    <name>tessaray::SaveTarget</name>
    <message>
        <source>計算条件ファイル</source>
        <translation>conditions file</translation>
    </message>
    <message>
        <source>データファイル</source>
        <translation>data file</translation>
    </message>
    <message>
        <source>計算結果ファイル（付随ファイル %1 があります）</source>
        <translation>result file (with its companion file %1)</translation>
    </message>
    <message>
        <source>計算結果ファイル</source>
        <translation>result file</translation>
    </message>
    <message>
        <source>計算結果 %1 の付随ファイル</source>
        <translation>companion file of the result %1</translation>
    </message>
    <message>
        <source>%1 は既にあります。置き換えますか？
%2 already exists. Replace it?</source>
        <translation>%1 already exists. Replace it?
%2</translation>
    </message>
    <message>
        <source>%1 は Corvane の%2です。
置き換えると元に戻せません。本当に %1 を置き換えますか？
%1 was written or is read by the engine. Really replace %1?</source>
        <translation>%1 is Corvane&apos;s %2.
Replacing it cannot be undone. Really replace %1?</translation>
    </message>
</context>
<context>
    <name>tessaray::SpectraExport</name>
    <message>
        <source>スペクトルを CSV で保存</source>
        <translation>Save spectra as CSV</translation>
    </message>
    <message>
        <source>%1 は Corvane の%2のため、スペクトルの保存先にできません。別の名前を選んでください。</source>
        <translation>%1 is Corvane&apos;s %2 and cannot hold the spectra. Please choose another name.</translation>
    </message>
    <message>
        <source>通常のファイルではないため上書きできません。</source>
        <translation>Not a regular file: it cannot be replaced.</translation>
    </message>
    <message>
        <source>スペクトルを保存できません。</source>
        <translation>The spectra cannot be saved.</translation>
    </message>
</context>
</TS>
