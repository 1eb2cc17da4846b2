package workshop;

import java.util.function.Supplier;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIDDError;
import tolv22.errors.GDIError;

/**
 * The lines of a run, each led by the device's name, and the first step
 * that failed. A failed step ends the part of the run it belongs to by
 * throwing {@link Failed}; the cleanup steps after it still run.
 */
public final class StepRun {
  /** Ends the measurement steps after a failed one. */
  public static final class Failed extends RuntimeException {
    private static final long serialVersionUID = 1L;

    Failed(String step) {
      super(step, null, false, false);
    }
  }

  private final String m_Device;
  private String m_FailedStep;

  public StepRun(String device) {
    m_Device = device;
  }

  /** Prints "<device>: <text>" as one line. */
  public void print(String format, Object... arguments) {
    System.out.println(m_Device + ": " + String.format(java.util.Locale.ROOT, format, arguments));
    System.out.flush();
  }

  /** Runs a call of the binding; a thrown error of the coordinator or the driver fails the step. */
  public <T> T step(String step, Supplier<T> call) {
    try {
      return call.get();
    } catch (GDIDDError error) {
      fail(step, describe(error));
    } catch (GDICOError error) {
      fail(step, "coordinator error " + error.getErrorCode());
    } catch (GDIError error) {
      fail(step, error.getMessage());
    }
    throw new Failed(step);
  }

  /** The same for a call without a result. */
  public void step(String step, Runnable call) {
    step(step, () -> {
      call.run();
      return Boolean.TRUE;
    });
  }

  /** Runs a step whose failure is noted but does not end the run (the cleanup). */
  public void cleanup(String step, Runnable call) {
    try {
      step(step, call);
    } catch (Failed failed) {
      // Noted by step(); the next cleanup step runs all the same.
    }
  }

  /** A failure found by the program itself (a value out of its range). */
  public void check(String step, boolean passed, String why) {
    if (!passed) {
      fail(step, why);
      throw new Failed(step);
    }
  }

  public boolean failed() {
    return m_FailedStep != null;
  }

  public String failedStep() {
    return m_FailedStep;
  }

  /**
   * "-1008 (qualifier q, grade g, code c) "text"" of a driver's error: the
   * coordinator's result and the driver's error record, as the C++ example
   * prints them.
   */
  public static String describe(GDIDDError error) {
    return String.format(java.util.Locale.ROOT, "%d (qualifier %d, grade %d, code %d) \"%s\"", error.getErrorCode(),
        error.getQual(), error.getGrade(), error.getCode(), error.getText());
  }

  private void fail(String step, String why) {
    print("step \"%s\" failed: %s", step, why);
    if (m_FailedStep == null) {
      m_FailedStep = step;
    }
  }
}
