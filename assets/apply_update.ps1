<#
  Installs a new TELMIR.exe that the program has staged in a folder beside itself.

  The program writes the staging folder (the new TELMIR.exe, this script and update.json), starts
  this script and closes. In a window of its own the script then waits for the program to end,
  checks the staged file's SHA-256, lets the new executable run its start-up self-test, and only
  then swaps the executables, starts the program again and removes the staging folder.
  Every failure leaves (or puts back) the old executable and is shown in this window.

  Usage: powershell.exe -NoProfile -ExecutionPolicy Bypass -File apply_update.ps1 -Manifest <update.json>

  The file is plain ASCII on purpose: Windows PowerShell reads a script without a byte-order
  mark in the system's ANSI code page.
#>
param(
    [Parameter(Mandatory = $true)]
    [string] $Manifest
)

Set-StrictMode -Version 2.0
$ErrorActionPreference = 'Stop'

$EXIT_WAIT_MS = 60000      # the program closes right after starting us; allow for a slow save
$SELF_TEST_MS = 180000     # the self-test builds a window and runs three signal passes
$MOVE_ATTEMPTS = 20        # an ended program's file can stay locked for a moment (scanners)
$MANIFEST_KEYS = 'target', 'incoming', 'sha256', 'process_id'

function Write-Step([string] $text) {
    Write-Host $text
}

function Read-Utf8Json([string] $path) {
    return [System.IO.File]::ReadAllText($path, [System.Text.Encoding]::UTF8) | ConvertFrom-Json
}

function Test-Member($object, [string] $name) {
    return $null -ne $object.PSObject.Properties[$name]
}

function Read-Manifest([string] $path) {
    $update = Read-Utf8Json $path
    foreach ($key in $MANIFEST_KEYS) {
        if (-not (Test-Member $update $key)) {
            throw "The manifest $path has no '$key'."
        }
    }
    return $update
}

function Wait-ProgramExit([int] $processId) {
    $process = Get-Process -Id $processId -ErrorAction SilentlyContinue
    if ($null -eq $process) {
        return
    }
    if (-not $process.WaitForExit($EXIT_WAIT_MS)) {
        throw "TELMIR (process $processId) did not close within $($EXIT_WAIT_MS / 1000) seconds."
    }
}

function Assert-Digest([string] $path, [string] $expected) {
    $actual = (Get-FileHash -LiteralPath $path -Algorithm SHA256).Hash.ToLowerInvariant()
    if ($actual -ne $expected.ToLowerInvariant()) {
        throw "The SHA-256 of $path is $actual, not $expected as staged; the file was changed."
    }
}

# Runs the new executable's start-up self-test and gives its version. Started directly rather
# than through the call operator, which does not wait for a windowed program.
function Invoke-SelfTest([string] $exe, [string] $report) {
    if (Test-Path -LiteralPath $report) {
        Remove-Item -LiteralPath $report -Force
    }
    $info = New-Object System.Diagnostics.ProcessStartInfo
    $info.FileName = $exe
    # Windows paths cannot hold a double quote, so plain quoting is enough here.
    $info.Arguments = '--self-test --report "' + $report + '"'
    $info.WorkingDirectory = Split-Path -Parent $exe
    $info.UseShellExecute = $false
    $process = [System.Diagnostics.Process]::Start($info)
    if (-not $process.WaitForExit($SELF_TEST_MS)) {
        $process.Kill()
        throw "The new TELMIR.exe did not finish its self-test within $($SELF_TEST_MS / 1000) seconds."
    }
    $code = $process.ExitCode
    if (-not (Test-Path -LiteralPath $report -PathType Leaf)) {
        throw "The new TELMIR.exe wrote no self-test report (exit code $code)."
    }
    $result = Read-Utf8Json $report
    if ($code -ne 0 -or -not ((Test-Member $result 'ok') -and $result.ok -eq $true)) {
        $why = ''
        if (Test-Member $result 'error') {
            $why = $result.error
        }
        throw "The new TELMIR.exe failed its self-test (exit code $code).`n$why"
    }
    return $result.version
}

function Move-File([string] $from, [string] $to) {
    for ($attempt = 1; ; $attempt++) {
        try {
            Move-Item -LiteralPath $from -Destination $to
            return
        } catch {
            if ($attempt -ge $MOVE_ATTEMPTS) {
                throw
            }
            Start-Sleep -Milliseconds 500
        }
    }
}

function Remove-Staging([string] $folder) {
    try {
        Remove-Item -LiteralPath $folder -Recurse -Force
    } catch {
        Write-Host "The staging folder $folder could not be removed: $($_.Exception.Message)" -ForegroundColor Yellow
    }
}

$Host.UI.RawUI.WindowTitle = 'TELMIR update'
$staging = $null
$target = $null
$backup = $null        # the old executable while it is moved aside
$oldAside = $false     # true while the old executable is not at the target
try {
    $manifestPath = (Resolve-Path -LiteralPath $Manifest).ProviderPath
    $staging = Split-Path -Parent $manifestPath
    $update = Read-Manifest $manifestPath
    $target = [string] $update.target
    $incoming = [string] $update.incoming
    $backup = Join-Path $staging 'TELMIR.exe.old'

    Write-Step 'Waiting for TELMIR to close ...'
    Wait-ProgramExit ([int] $update.process_id)

    Write-Step 'Checking the SHA-256 of the new TELMIR.exe ...'
    Assert-Digest $incoming ([string] $update.sha256)

    Write-Step 'Running the self-test of the new TELMIR.exe ...'
    # The packaged program serves its files from `resources` beside it, and once installed the
    # new executable uses the ones there; it is tested with a copy of them.
    $resources = Join-Path (Split-Path -Parent $target) 'resources'
    if (Test-Path -LiteralPath $resources -PathType Container) {
        Copy-Item -LiteralPath $resources -Destination (Join-Path $staging 'resources') -Recurse
    }
    $version = Invoke-SelfTest $incoming (Join-Path $staging 'self-test.json')
    Write-Step "Self-test passed (version $version)."

    Write-Step "Replacing $target ..."
    Move-File $target $backup
    $oldAside = $true
    Move-File $incoming $target
    Write-Step 'Starting TELMIR ...'
    Start-Process -FilePath $target -WorkingDirectory (Split-Path -Parent $target) | Out-Null
    $oldAside = $false

    Write-Step 'Removing the staging folder ...'
    Remove-Staging $staging
    Write-Host "TELMIR was updated to version $version." -ForegroundColor Green
    Start-Sleep -Seconds 5
    exit 0
} catch {
    Write-Host ''
    Write-Host "The update failed: $($_.Exception.Message)" -ForegroundColor Red
    $keepStaging = $false
    if ($oldAside) {
        try {
            if (Test-Path -LiteralPath $target) {
                Remove-Item -LiteralPath $target -Force
            }
            Move-File $backup $target
            $oldAside = $false
        } catch {
            $keepStaging = $true
            Write-Host "The old TELMIR.exe could not be put back: $($_.Exception.Message)" -ForegroundColor Red
            Write-Host "It is kept as $backup; rename it to $target by hand." -ForegroundColor Red
        }
    }
    if (-not $keepStaging) {
        Write-Host 'The old TELMIR.exe was left in place.'
        if ($null -ne $staging) {
            Remove-Staging $staging
        }
    }
    Read-Host 'Press Enter to close this window' | Out-Null
    exit 1
}
